// The append path of the database layer in shared mode, without the syncs (they cost the
// same in every design and hide the rest), beside a model of the plain steps of one
// shared append written directly in system calls, measured in the same run:
//   refresh   both locks, the memo file closed and opened, its header and the record
//             count read, both locks released;
//   append    both locks, the memo header read, text and header written, the record
//             with its end marks and the header written, both locks released;
//   reopen    both files closed and opened (the data file's header under its lock, the
//             descriptors in one read, the first record into the read buffer).
// Printed: microseconds and file calls per append for each, and the ratio.
//
//   append_path_bench [appends per round]   (default 2000; 7 rounds, alternating)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_log.h"
#include "engine/file_seam.h"
#include "tests/stress/stress_workload.h"

namespace {

using benchlog::Clock;

[[noreturn]] void Fail(const std::string& why) { benchlog::Fail("append_path_bench", why); }

std::string FreshLog(const std::string& dir) { return benchlog::FreshLog("append_path_bench", dir); }

const std::string kMemo = "A memo of two lines\r\nas a user types it, a little longer than the first";

// The model: the same files, the same bytes, nothing but the calls of the steps.
struct Model {
  std::string dbfPath, dbtPath;
  int dbf = -1, dbt = -1;
  long calls = 0;
  std::array<uint8_t, 32> header{};
  std::vector<uint8_t> block = std::vector<uint8_t>(512), text, record, descriptors, first;

  explicit Model(const std::string& dir)
      : dbfPath(dir + "/VRN5.DBF"), dbtPath(dir + "/VRN5.DBT") {
    dbf = Open(dbfPath);
    dbt = Open(dbtPath);
    text.assign(kMemo.begin(), kMemo.end());
    text.push_back(0x1A);
    text.push_back(0x1A);
    record.assign(door::kLogRecordLength + 5, ' ');
    std::fill(record.end() - 5, record.end(), 0x1A);
    descriptors.resize(23 * 32 + 32);
    first.resize(door::kLogRecordLength);
  }
  int Open(const std::string& p) {
    ++calls;
    const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) Fail("model open");
    return fd;
  }
  void Close(int fd) { ++calls; ::close(fd); }
  void Lock(int fd, short type, off_t start, off_t len) {
    struct flock l{};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = len;
    ++calls;
    if (fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &l) != 0) Fail("model lock");
  }
  void Both(short type) {
    Lock(dbt, type, 0, 0x7FFFFFFF);
    Lock(dbf, type, 4, 4);
  }
  void Read(int fd, void* b, size_t n, off_t at) {
    ++calls;
    if (::pread(fd, b, n, at) < 0) Fail("model read");
  }
  void Write(int fd, const void* b, size_t n, off_t at) {
    ++calls;
    if (::pwrite(fd, b, n, at) != ssize_t(n)) Fail("model write");
  }
  static uint32_t Le32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  static void PutLe32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
  }
  void Append() {
    // refresh
    Both(F_WRLCK);
    Close(dbt);
    dbt = Open(dbtPath);
    Read(dbt, block.data(), 512, 0);
    Read(dbf, header.data(), 32, 0);
    Both(F_UNLCK);
    // append
    Both(F_WRLCK);
    Read(dbt, block.data(), 512, 0);
    uint32_t next = Le32(block.data());
    Write(dbt, text.data(), text.size(), off_t(next) * 512);
    next += uint32_t((kMemo.size() + 1) / 512 + 1);
    std::fill(block.begin(), block.end(), 0);
    PutLe32(block.data(), next);
    Write(dbt, block.data(), 512, 0);
    Read(dbf, header.data(), 32, 0);
    const uint32_t count = Le32(header.data() + 4);
    const off_t hl = off_t(header[8] | header[9] << 8);
    Write(dbf, record.data(), record.size(), hl + off_t(count) * door::kLogRecordLength);
    PutLe32(header.data() + 4, count + 1);
    Write(dbf, header.data(), 32, 0);
    Both(F_UNLCK);
    // reopen
    Close(dbt);
    dbt = Open(dbtPath);
    Read(dbt, block.data(), 512, 0);
    Close(dbf);
    dbf = Open(dbfPath);
    Lock(dbf, F_WRLCK, 4, 4);
    Read(dbf, header.data(), 32, 0);
    Lock(dbf, F_UNLCK, 4, 4);
    Read(dbf, descriptors.data(), descriptors.size(), 32);
    Read(dbf, first.data(), first.size(), hl);
  }
};

// The layer's seam with the syncs left out and every call counted.
engine::FileSeam CountingSeam(long& calls) {
  engine::FileSeam base = engine::RealFileSeam();
  engine::FileSeam s = base;
  s.Open = [&calls, base](const char* p, int f, mode_t m) { ++calls; return base.Open(p, f, m); };
  s.Close = [&calls, base](int fd) { ++calls; return base.Close(fd); };
  s.PRead = [&calls, base](int fd, void* b, size_t n, off_t o) { ++calls; return base.PRead(fd, b, n, o); };
  s.PWrite = [&calls, base](int fd, const void* b, size_t n, off_t o) {
    ++calls;
    return base.PWrite(fd, b, n, o);
  };
  s.DataSync = [](int) { return 0; };
  s.Lock = [&calls, base](int fd, int cmd, struct flock* l) { ++calls; return base.Lock(fd, cmd, l); };
  s.Stat = [&calls, base](int fd, struct stat* st) { ++calls; return base.Stat(fd, st); };
  s.StatPath = [&calls, base](const char* p, struct stat* st) { ++calls; return base.StatPath(p, st); };
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int appends = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorappend-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) Fail("mkdtemp");
  const std::string base = tmpl;

  stress::User user(FreshLog(base + "/layer"), true);
  if (door::OpenDatabase(user.db, user.kit) != 0) Fail("cannot open the log");
  user.db.LogEntry.Clear();
  user.db.LogEntry.Set(door::FN01, "bench");
  if (door::PutEntryToBuffer(user.db, user.kit) != 0) Fail("no record image");
  Model model(FreshLog(base + "/model"));

  long layerCalls = 0;
  double layerSecs = 0, modelSecs = 0;
  constexpr int kRounds = 7;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double layerRound = 0, modelRound = 0;
    auto runLayer = [&] {
      engine::ScopedFileSeam seam(CountingSeam(layerCalls));
      const auto start = Clock::now();
      for (int i = 0; i < appends; ++i) {
        user.SetMemo(kMemo);
        if (door::AppendEntry(user.db, user.kit) != 0) Fail("append failed");
      }
      layerRound = benchlog::Seconds(start);
    };
    auto runModel = [&] {
      const auto start = Clock::now();
      for (int i = 0; i < appends; ++i) model.Append();
      modelRound = benchlog::Seconds(start);
    };
    // Each goes first in every other round.
    if (round % 2 == 0) {
      runLayer();
      runModel();
    } else {
      runModel();
      runLayer();
    }
    layerSecs += layerRound;
    modelSecs += modelRound;
    ratios.push_back(layerRound / modelRound);
  }
  std::sort(ratios.begin(), ratios.end());
  const double n = double(kRounds) * appends;
  if (user.db.Table->RecCount != int(n)) Fail("the layer's log does not count every append");
  door::CloseDatabase(user.db, user.kit);
  std::printf("shared append, syncs left out, %d appends:\n", int(n));
  std::printf("  database layer AppendEntry : %7.2f us/append  %5.1f file calls/append\n",
              1e6 * layerSecs / n, layerCalls / n);
  std::printf("  baseline model of the steps: %7.2f us/append  %5.1f file calls/append\n",
              1e6 * modelSecs / n, model.calls / n);
  std::printf("  ratio layer / model        : %7.2f overall, %.2f median of %d rounds (target: at most 1.20)\n",
              layerSecs / modelSecs, ratios[ratios.size() / 2], kRounds);
  std::filesystem::remove_all(base);
  return 0;
}
