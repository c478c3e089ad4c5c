// vordemolog DIR COUNT: makes the demo log in DIR: an empty log (as vornewlog) filled
// with COUNT example records with memos, owned by the user whose key is in VRKEY (so
// the demo user may edit them). Used by tools/demo.sh; not installed. A wrong command
// line (an option, a count that is no number) is refused with exit code 2.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorlan/user_key.h"
#include "tools/demo_log.h"
#include "db/new_log.h"
#include "db/program_info.h"

int main(int argc, char** argv) {
  door::AnswerInfoArguments(argc, argv, door::VordemologInfo);
  for (int i = 1; i < argc; ++i)
    if (door::IsOption(argv[i])) door::RefuseOption(door::VordemologInfo, argv[i]);
  if (argc != 3) door::RefuseUsage(door::VordemologInfo, "needs a directory and a count");
  const std::string dir = argv[1];
  char* end = nullptr;
  const long count = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || count < 0 || count > 100000)
    door::RefuseUsage(door::VordemologInfo, std::string("not a count: '") + argv[2] + "'");
  const char* key = std::getenv("VRKEY");
  const std::string owner = key != nullptr ? door::UserKeyDigest(std::string(key).substr(0, 40)) : "";
  std::string why;
  if (tools::CreateEmptyLog(dir, why) != 0 ||
      tools::AppendExampleRecords(dir, static_cast<int>(count), owner, why) != 0) {
    std::fprintf(stderr, "vordemolog: %s\n", why.c_str());
    return 1;
  }
  std::printf("vordemolog: %s holds a demo log of %ld records\n", dir.c_str(), count);
  return 0;
}
