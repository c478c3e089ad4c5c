// --help, --version and the refusal of unknown options for every program of the log.
//
// --help and --version are answered wherever they stand before a "--", on standard
// output, and the program then ends with exit code 0. Each program checks the rest of its
// arguments itself; an option it does not know (an argument starting with '-', other
// than "-" itself) is refused with RefuseUsage before anything else is done: one line
// naming it and the usage lines on standard error, exit code 2. vorlan is started by
// boards that may add arguments of their own (a node number, the drop file's path): it
// ignores arguments that are no option and refuses only options it does not know.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#ifndef VOR_VERSION
#define VOR_VERSION "0.0"
#endif

namespace door {

struct ProgramInfo {
  const char* Name;
  const char* Usage;  // synopsis ("usage: " and lines indented below it), a few lines
  // The version text the program's own screen shows, "" for programs without a screen.
  const char* ScreenVersion = "";
};

// The version texts on the screens: vorlan's title line and vorpack's heading.
inline constexpr const char* kVorlanScreenVersion = "ver 1.08";
inline constexpr const char* kVorpackScreenVersion = "ver 1.07";

inline constexpr ProgramInfo VorlanInfo{
    "vorlan",
    "usage: vorlan [--help | --version]\n"
    "The shared record log on the text screen. Run it in the folder of its Vrn5s.CFG\n"
    "(also found beside the program, along PATH and in /etc/vorlan); the log is\n"
    "VRN5.DBF and VRN5.DBT, made by vornewlog.\n"
    "Environment: VRKEY (user key), NETNAME (user name), VORLAN_PRINTER, VORLAN_CHARSET,\n"
    "TERM, LANG.\n"
    "Arguments that are no option (a board's own) are ignored. See vorlan(1).\n",
    kVorlanScreenVersion};

inline constexpr ProgramInfo VorpackInfo{
    "vorpack",
    "usage: vorpack [--help | --version]\n"
    "Removes the deleted records of the log in the current folder for good and rebuilds\n"
    "its memo file. Run it when nobody has the log open. Exit code 0 when packed or\n"
    "nothing was to do, 1 when it failed or refused, 2 for a wrong argument.\n"
    "See vorpack(1).\n",
    kVorpackScreenVersion};

inline constexpr ProgramInfo VornewlogInfo{
    "vornewlog",
    "usage: vornewlog [--no-config] [directory]\n"
    "       vornewlog --help | --version\n"
    "Creates an empty log, VRN5.DBF and VRN5.DBT, in directory (default .; a missing\n"
    "directory is made), and beside it a Vrn5s.CFG for vorlan unless --no-config is\n"
    "given or one is there; never overwrites a file. See vornewlog(1).\n"};

inline constexpr ProgramInfo VorcheckInfo{
    "vorcheck",
    "usage: vorcheck [--repair]\n"
    "       vorcheck --lock-test directory [second-directory]\n"
    "       vorcheck --help | --version\n"
    "Checks the log in the current folder and reports what it finds, line by line.\n"
    "--repair makes the safe repairs, keeping a copy of each changed file.\n"
    "Exit code 0 clean, 1 problems found, 2 could not check. See vorcheck(1).\n"};

inline constexpr ProgramInfo VordemologInfo{
    "vordemolog",
    "usage: vordemolog directory count\n"
    "       vordemolog --help | --version\n"
    "Makes the demo log: an empty log in directory filled with count example records,\n"
    "owned by the user whose key is in VRKEY.\n"};

// What --version prints: "vorlan 1.0.0 (screens: ver 1.08)", or "vornewlog 1.0.0".
inline std::string VersionLine(const ProgramInfo& info) {
  std::string line = std::string(info.Name) + " " + VOR_VERSION;
  if (*info.ScreenVersion) line += std::string(" (screens: ") + info.ScreenVersion + ")";
  return line + "\n";
}

// The synopsis lines of the usage text: the "usage:" line and those indented below it.
inline std::string_view UsageSynopsis(const ProgramInfo& info) {
  const std::string_view usage = info.Usage;
  std::size_t end = usage.find('\n');
  while (end != std::string_view::npos && usage.compare(end + 1, 7, "       ") == 0)
    end = usage.find('\n', end + 1);
  return end == std::string_view::npos ? usage : usage.substr(0, end + 1);
}

// Whether an argument is an option: it starts with '-' and is not "-" alone.
inline bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

// Refuses the command line: "name: what" and the synopsis on standard error, exit code 2.
[[noreturn]] inline void RefuseUsage(const ProgramInfo& info, std::string_view what) {
  std::fprintf(stderr, "%s: %.*s\n", info.Name, static_cast<int>(what.size()), what.data());
  const std::string_view synopsis = UsageSynopsis(info);
  std::fwrite(synopsis.data(), 1, synopsis.size(), stderr);
  std::exit(2);
}

[[noreturn]] inline void RefuseOption(const ProgramInfo& info, const char* option) {
  RefuseUsage(info, std::string("unknown option '") + option + "'");
}

// Answers --help or --version (before any "--") and ends the program; returns otherwise.
inline void AnswerInfoArguments(int argc, char** argv, const ProgramInfo& info) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(info.Usage, stdout);
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(VersionLine(info).c_str(), stdout);
    } else {
      continue;
    }
    std::fflush(stdout);
    std::exit(0);
  }
}

}  // namespace door
