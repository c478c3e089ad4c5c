// vorcheck: checks the log in the current folder and reports, line by line; see
// log_check.h. Arguments: --repair, --lock-test DIR [DIR2], --help, --version; anything
// else is refused with the usage on standard error and exit code 2.
#include <cstdio>
#include <cstring>
#include <string>

#include "vorcheck/log_check.h"
#include "db/program_info.h"

int main(int argc, char** argv) {
  door::AnswerInfoArguments(argc, argv, door::VorcheckInfo);
  std::string out;
  int code;
  if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "--lock-test") == 0) {
    code = checker::RunLockTest(argv[2], argc == 4 ? argv[3] : argv[2], out);
  } else if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "--repair") == 0)) {
    code = checker::RunCheck(".", argc == 2, out);
  } else {
    for (int i = 1; i < argc; ++i)
      if (door::IsOption(argv[i]) && std::strcmp(argv[i], "--repair") != 0 &&
          std::strcmp(argv[i], "--lock-test") != 0)
        door::RefuseOption(door::VorcheckInfo, argv[i]);
    door::RefuseUsage(door::VorcheckInfo, "wrong arguments");
  }
  std::fputs(out.c_str(), stdout);
  return code;
}
