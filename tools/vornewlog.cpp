// vornewlog [--no-config] [directory]: creates an empty log (VRN5.DBF and VRN5.DBT) in
// directory, "." by default, making the directory when it is missing (one level), and a
// starter Vrn5s.CFG beside it unless --no-config is given or one is there. Never
// overwrites: exit code 1 with the reason when a log file exists or a file cannot be
// written; 2 for a wrong command line. --help and --version answer and end with 0.
#include <grp.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "db/new_log.h"
#include "db/program_info.h"

int main(int argc, char** argv) {
  door::AnswerInfoArguments(argc, argv, door::VornewlogInfo);
  tools::NewLogOptions options;
  options.MakeFolder = true;
  options.WriteConfig = true;
  std::string dir;
  bool haveDir = false, optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnd && std::strcmp(arg, "--") == 0) {
      optionsEnd = true;
    } else if (!optionsEnd && std::strcmp(arg, "-h") == 0) {
      std::fputs(door::VornewlogInfo.Usage, stdout);
      return 0;
    } else if (!optionsEnd && std::strcmp(arg, "--no-config") == 0) {
      options.WriteConfig = false;
    } else if (!optionsEnd && door::IsOption(arg)) {
      door::RefuseOption(door::VornewlogInfo, arg);
    } else if (haveDir) {
      door::RefuseUsage(door::VornewlogInfo, "one directory only");
    } else {
      dir = arg;
      haveDir = true;
    }
  }
  if (!haveDir) dir = ".";
  if (dir.empty()) door::RefuseUsage(door::VornewlogInfo, "an empty directory name");
  // The folder as the messages name it: without the slashes it may end in.
  std::string shown = dir;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();

  tools::NewLogReport report;
  std::string why;
  const int16_t code = tools::CreateNewLog(dir, options, report, why);
  if (report.MadeFolder) std::printf("vornewlog: made the folder %s\n", shown.c_str());
  if (report.LogMade) {
    const std::string in = shown == "/" ? "" : shown;
    std::printf("vornewlog: created %s/VRN5.DBF and %s/VRN5.DBT\n", in.c_str(), in.c_str());
    if (report.SharedFolder) {
      const group* g = getgrgid(report.GroupId);
      const std::string name = g != nullptr ? g->gr_name : std::to_string(report.GroupId);
      std::printf("vornewlog: %s is set-group-ID: the files belong to group %s, which may "
                  "write them\n", shown.c_str(), name.c_str());
    }
  }
  if (report.ConfigWritten)
    std::printf("vornewlog: wrote %s%s; start vorlan in %s\n", report.ConfigPath.c_str(),
                report.SharedFolder ? " (mode N: shared use)" : "", shown.c_str());
  if (!report.ExistingConfig.empty())
    std::printf("vornewlog: kept the existing %s\n", report.ExistingConfig.c_str());
  if (code != 0) {
    std::fprintf(stderr, "vornewlog: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
