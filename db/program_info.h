// --help and --version for every program of the log. Anything else on the command line
// is left to the program (vorlan and vorpack ignore it, since boards pass arguments of
// their own to a door; vornewlog and vorcheck take their own), so only a first argument
// of exactly "--help" or "--version" is answered, on standard output, and the program
// then ends with exit code 0.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VOR_VERSION
#define VOR_VERSION "0.0"
#endif

namespace door {

struct ProgramInfo {
  const char* Name;
  const char* Usage;  // synopsis and a few lines, ending with a line end
};

inline constexpr ProgramInfo VorlanInfo{
    "vorlan",
    "usage: vorlan [--help | --version]\n"
    "The shared record log on the text screen. Run it in the folder of its Vrn5s.CFG\n"
    "(also found beside the program and along PATH); the log is VRN5.DBF and VRN5.DBT.\n"
    "Environment: VRKEY (user key), NETNAME (user name), VORLAN_PRINTER, TERM, LANG.\n"
    "Other arguments are ignored. See vorlan(1).\n"};

inline constexpr ProgramInfo VorpackInfo{
    "vorpack",
    "usage: vorpack [--help | --version]\n"
    "Removes the deleted records of the log in the current folder for good and rebuilds\n"
    "its memo file. Run it when nobody has the log open. Exit code 0 when packed or\n"
    "nothing was to do, 1 when it failed or refused. See vorpack(1).\n"};

inline constexpr ProgramInfo VornewlogInfo{
    "vornewlog",
    "usage: vornewlog [directory]\n"
    "       vornewlog --help | --version\n"
    "Creates an empty log, VRN5.DBF and VRN5.DBT, in directory (default .); never\n"
    "overwrites a file. See vornewlog(1).\n"};

inline constexpr ProgramInfo VorcheckInfo{
    "vorcheck",
    "usage: vorcheck [--repair]\n"
    "       vorcheck --lock-test directory [second-directory]\n"
    "       vorcheck --help | --version\n"
    "Checks the log in the current folder and reports what it finds, line by line.\n"
    "--repair makes the safe repairs, keeping a copy of each changed file.\n"
    "Exit code 0 clean, 1 problems found, 2 could not check. See vorcheck(1).\n"};

// Answers --help or --version as the first argument and ends the program; returns for
// anything else.
inline void AnswerInfoArguments(int argc, char** argv, const ProgramInfo& info) {
  if (argc < 2 || argv[1] == nullptr) return;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(info.Usage, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", info.Name, VOR_VERSION);
  } else {
    return;
  }
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace door
