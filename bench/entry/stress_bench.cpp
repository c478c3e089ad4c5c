// Many writers at once through the database layer in shared mode: W processes each append
// N records (every fourth revised right after), with real syncs; then every record and
// memo is checked (count exact, nothing torn, every memo its own; python3-dbfread and
// python3-dbf too). Printed beside the baseline of one process alone doing the same.
//
//   stress_bench [workers] [appends per worker] [directory]   (default 16 500, a temp dir)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/bench_log.h"
#include "tests/stress/stress_workload.h"

namespace {

using benchlog::Clock;

[[noreturn]] void Fail(const std::string& why) { benchlog::Fail("stress_bench", why); }

std::string FreshLog(const std::string& dir) { return benchlog::FreshLog("stress_bench", dir); }

double Run(const std::string& dir, int workers, int appends) {
  const auto start = Clock::now();
  if (const int failed = stress::RunWorkers(dir, workers, appends); failed != 0)
    Fail(std::to_string(failed) + " operations failed");
  const double secs = benchlog::Seconds(start);
  if (const std::string problem = stress::CheckLog(dir, workers, appends); !problem.empty())
    Fail(problem);
#ifdef VOR_PYTHON
  if (const std::string problem = stress::PeerCheck(VOR_PYTHON, dir); !problem.empty()) Fail(problem);
#endif
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  const int workers = argc > 1 ? std::atoi(argv[1]) : 16;
  const int appends = argc > 2 ? std::atoi(argv[2]) : 500;
  std::string base;
  bool own = false;
  if (argc > 3) {
    base = argv[3];
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorstress-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) Fail("mkdtemp");
    base = tmpl;
    own = true;
  }
  const int revisions = appends / 4;
  const double alone = Run(FreshLog(base + "/alone"), 1, appends);
  const double many = Run(FreshLog(base + "/many"), workers, appends);
  const int total = workers * appends;
  std::printf("%d processes x %d appends (+%d revisions each): %.1f s, %.0f appends/s, %.0f operations/s\n",
              workers, appends, revisions, many, total / many, (total + workers * revisions) / many);
  std::printf("baseline 1 process alone (%d appends +%d revisions): %.1f s, %.0f appends/s\n",
              appends, revisions, alone, appends / alone);
  std::printf("every record checked: %d records, count exact, none torn or twice, every memo its own\n",
              total);
  if (own) std::filesystem::remove_all(base);
  return 0;
}
