// vordemolog DIR COUNT: makes the demo log in DIR: an empty log (as vornewlog) filled
// with COUNT example records with memos, owned by the user whose key is in VRKEY (so
// the demo user may edit them). Used by tools/demo.sh; not installed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorlan/user_key.h"
#include "tools/demo_log.h"
#include "db/new_log.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vordemolog directory count\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  const char* key = std::getenv("VRKEY");
  const std::string owner = key != nullptr ? door::UserKeyDigest(std::string(key).substr(0, 40)) : "";
  std::string why;
  if (tools::CreateEmptyLog(dir, why) != 0 ||
      tools::AppendExampleRecords(dir, count, owner, why) != 0) {
    std::fprintf(stderr, "vordemolog: %s\n", why.c_str());
    return 1;
  }
  std::printf("vordemolog: %s holds a demo log of %d records\n", dir.c_str(), count);
  return 0;
}
