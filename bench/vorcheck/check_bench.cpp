// vorcheck on a large log: by default 100,000 records, 30 % deleted, memos of 0 to 8,000
// characters (about 400 MB of memo file), written straight to the files.
//
// Figures (medians over interleaved rounds, the files in the page cache after a first
// pass):
//   floor      both files read from start to end in 1 MiB reads, nothing else
//   vorcheck   the real program, run in the log's folder, from its start to its end
//   resident   vorcheck's peak resident size, from the system (ru_maxrss)
// The time is printed beside its multiple of the floor (target: within 1.5 x; the
// resident size within 16 MB at any log size).
//
//   check_bench [records] [rounds] [folder]   (defaults 100000, 5, a new folder in /tmp)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_log.h"

namespace {

constexpr const char* kProgram = "check_bench";

// Every byte of the file read once, 1 MiB at a time; gives the bytes read.
long long ReadThrough(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) benchlog::Fail(kProgram, "cannot open " + path);
  std::vector<char> buf(1 << 20);
  long long total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    total += n;
  }
  ::close(fd);
  return total;
}

struct Run {
  double Seconds = 0;
  long PeakKb = 0;
  int Exit = -1;
};

// The real vorcheck in folder, its output thrown away.
Run RunVorcheck(const std::string& folder) {
  const auto start = benchlog::Clock::now();
  const pid_t child = ::fork();
  if (child < 0) benchlog::Fail(kProgram, "fork failed");
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execl(VORCHECK_PATH, "vorcheck", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) benchlog::Fail(kProgram, "wait failed");
  Run r;
  r.Seconds = benchlog::Seconds(start);
  r.PeakKb = usage.ru_maxrss;
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const bool own = argc <= 3;
  const std::string folder =
      own ? "/tmp/check_bench." + std::to_string(::getpid()) : std::string(argv[3]);
  std::filesystem::create_directories(folder);
  if (!std::filesystem::exists(folder + "/VRN5.DBF")) {
    benchlog::RawLog log;
    log.Records = records;
    log.Deleted = [](int n) { return n % 10 < 3; };
    log.Value = [](int n, int field) {
      return "R" + std::to_string(n) + "F" + std::to_string(field) + " some words of text";
    };
    log.Memo = [](int n) {
      const std::size_t length = std::size_t((uint64_t(n) * 2654435761u) % 8001);
      std::string memo;
      while (memo.size() < length) memo += "A line of memo text, " + std::to_string(n) + "\r\n";
      memo.resize(length);
      return memo;
    };
    benchlog::WriteRawLog(kProgram, folder, log);
  }
  const long long bytes = ReadThrough(folder + "/VRN5.DBF") + ReadThrough(folder + "/VRN5.DBT");

  std::vector<double> floor, check;
  long peak = 0;
  int exitCode = -1;
  RunVorcheck(folder);  // a first pass: both files in the page cache
  for (int i = 0; i < rounds; ++i) {
    const auto start = benchlog::Clock::now();
    ReadThrough(folder + "/VRN5.DBF");
    ReadThrough(folder + "/VRN5.DBT");
    floor.push_back(benchlog::Seconds(start));
    const Run r = RunVorcheck(folder);
    check.push_back(r.Seconds);
    peak = std::max(peak, r.PeakKb);
    exitCode = r.Exit;
  }
  const double f = Median(floor), c = Median(check);
  std::printf("vorcheck on %d records (%.0f MB in both files), median of %d rounds\n", records,
              double(bytes) / 1e6, rounds);
  std::printf("  floor: sequential read of both files  %8.3f s\n", f);
  std::printf("  vorcheck (exit %d)                    %8.3f s   %.2f x the floor  (target <= 1.5 x)\n",
              exitCode, c, c / f);
  std::printf("  vorcheck peak resident                %8.1f MB  (target <= 16 MB)\n",
              double(peak) / 1024.0);
  if (own) std::filesystem::remove_all(folder);
  return 0;
}
