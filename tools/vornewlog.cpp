// vornewlog [directory]: creates an empty log (VRN5.DBF and VRN5.DBT) in directory, "."
// by default. Never overwrites: exit code 1 with the reason when either file exists or
// cannot be written. --help and --version answer and end with 0.
#include <cstdio>
#include <cstring>
#include <string>

#include "db/program_info.h"
#include "db/new_log.h"

int main(int argc, char** argv) {
  door::AnswerInfoArguments(argc, argv, door::VornewlogInfo);
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(door::VornewlogInfo.Usage, argc > 2 ? stderr : stdout);
    return argc > 2 ? 2 : 0;
  }
  const std::string dir = argc == 2 ? argv[1] : ".";
  std::string why;
  if (tools::CreateEmptyLog(dir, why) != 0) {
    std::fprintf(stderr, "vornewlog: %s\n", why.c_str());
    return 1;
  }
  std::printf("vornewlog: created %s/VRN5.DBF and %s/VRN5.DBT\n", dir.c_str(), dir.c_str());
  return 0;
}
