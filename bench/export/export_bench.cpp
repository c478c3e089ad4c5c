// The text export (T) of a 100,000-record log, 30 % of its records deleted, memos of up
// to 8,191 characters in lines of 60, through the database layer on the test screen, so
// only the files take real time.
//
// Beside it, in the same run, the floor: a plain loop that reads the data file and the
// memo file from start to end in 1 MB reads and writes as many bytes as the export wrote
// (1 MB writes, then one sync, as the export ends with one). Seven interleaved rounds; the
// medians are printed, and the median of each round's ratio, for one user and for shared
// use (every record and memo read under the log's locks). Targets: 1.35 x or less alone,
// 1.6 x or less shared.
//
//   export_bench [directory [alone|shared]]   (default: a fresh temporary directory,
//   removed afterwards; both modes)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_log.h"
#include "db/db_layer.h"
#include "vorlan/export.h"
#include "db/log_entry.h"
#include "vorlan/session.h"
#include "screen/screen.h"

namespace {

constexpr int kLogRecords = 100000;
using benchlog::Clock;
using benchlog::Seconds;

[[noreturn]] void Fail(const std::string& why) { benchlog::Fail("export_bench", why); }

// Memo length of record n: most are short, every tenth long, some the longest the memo
// pad can hold.
size_t MemoLength(int n) {
  const unsigned h = unsigned(n) * 2654435761u;
  if (n % 97 == 0) return 8191;
  if (n % 10 == 0) return h % 8192;
  return h % 400;
}

std::string MemoOf(int n) {
  const size_t length = MemoLength(n);
  std::string memo;
  memo.reserve(length);
  while (memo.size() < length) {
    if (memo.size() % 62 == 60 && length - memo.size() >= 2) {
      memo += "\r\n";
    } else {
      memo += char('a' + (memo.size() + size_t(n)) % 26);
    }
  }
  return memo;
}

// The log written straight to the files, every memo in blocks of its own.
void WriteBigLog(const std::string& dir) {
  benchlog::RawLog log;
  log.Records = kLogRecords;
  log.Deleted = [](int n) { return (unsigned(n) * 7919u) % 10 < 3; };
  log.Value = [](int n, int f) -> std::string {
    switch (f) {
      case door::FN01: return "record " + std::to_string(n);
      case door::FN02: return "Open";
      case door::FN06: return "555-0100";
      case door::FN15: return "somewhere in the middle of the field";
      case door::FN16: return n % 2 ? "T" : "F";
      case door::STARTDATE: case door::STOPDATE: return "01/01/91";
      case door::STARTTIME: case door::STOPTIME: return "09:00";
      case door::ELAPSETIME: return "00:00";
      default: return "";
    }
  };
  log.Memo = MemoOf;
  benchlog::WriteRawLog("export_bench", dir, log);
}

// Our figure: one export of the whole log, alone or shared; the bytes written.
double ExportOnce(const std::string& dir, bool shared, uint64_t& bytes) {
  door::Session s;
  door::DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  for (int i = 0; i < 16; ++i) {
    // Built by appending: GCC 12 warns falsely about "literal" + std::string chains at -O2.
    std::string label = "Label";
    label += std::to_string(i + 1);
    label += ':';
    s.FieldLabels[i] = label;
  }
  db.DataFileName = dir + "/VRN5.DBF";
  db.MemoFileName = dir + "/VRN5.DBT";
  db.SharedMode = shared;
  if (!door::ReserveMemoText(db)) Fail("no memory");
  if (door::OpenDatabase(db, kit) != 0) Fail("cannot open the log");
  const auto start = Clock::now();
  if (!door::ExportLog(s, db, kit, 1)) Fail("the export failed");
  const double t = Seconds(start);
  door::CloseDatabase(db, kit);
  bytes = std::filesystem::file_size(dir + "/DATALOG.TXT");
  return t;
}

// The floor: both files read once in 1 MB pieces, the same number of bytes written in
// 1 MB pieces and synced.
double FloorOnce(const std::string& dir, uint64_t bytes) {
  const auto start = Clock::now();
  std::vector<char> buf(1 << 20);
  uint64_t checksum = 0;
  for (const char* name : {"/VRN5.DBF", "/VRN5.DBT"}) {
    const int fd = ::open((dir + name).c_str(), O_RDONLY);
    if (fd < 0) Fail("cannot read the log");
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) checksum += uint8_t(buf[size_t(n) - 1]);
    ::close(fd);
  }
  const std::string out = dir + "/floor.txt";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot write the floor's file");
  for (uint64_t left = bytes; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, buf.size()));
    if (::write(fd, buf.data(), n) != ssize_t(n)) Fail("the floor's write failed");
    left -= n;
  }
  ::fdatasync(fd);
  ::close(fd);
  const double t = Seconds(start);
  if (checksum == 1) std::printf(" ");  // keeps the reads
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool own = false;
  const std::string only = argc > 2 ? argv[2] : "";
  if (argc > 1) {
    dir = argv[1];
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorexport-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) Fail("no temporary directory");
    dir = tmpl;
    own = true;
  }
  std::printf("writing a log of %d records (30 %% deleted) in %s ...\n", kLogRecords, dir.c_str());
  WriteBigLog(dir);
  const auto dbf = std::filesystem::file_size(dir + "/VRN5.DBF");
  const auto dbt = std::filesystem::file_size(dir + "/VRN5.DBT");
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir);  // the export is made in the current directory

  // Rounds interleaved, so a busy machine weighs on both sides alike; the ratio is the
  // median of each round's own ratio.
  constexpr int kRounds = 7;
  std::vector<double> alone, shared, floors, aloneRatio, sharedRatio;
  uint64_t bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (only != "shared") alone.push_back(ExportOnce(dir, false, bytes));
    if (only != "alone") shared.push_back(ExportOnce(dir, true, bytes));
    floors.push_back(FloorOnce(dir, bytes));
    if (!alone.empty()) aloneRatio.push_back(alone.back() / floors.back());
    if (!shared.empty()) sharedRatio.push_back(shared.back() / floors.back());
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double best = median(alone), floor = median(floors);
  std::filesystem::current_path(saved);
  std::printf("log: data file %.1f MB, memo file %.1f MB; DATALOG.TXT %.1f MB\n", dbf / 1e6,
              dbt / 1e6, bytes / 1e6);
  std::printf("export (ours)       %8.3f s   %7.1f MB/s of the log read\n", best,
              best > 0 ? (dbf + dbt) / 1e6 / best : 0.0);
  std::printf("export, shared      %8.3f s\n", median(shared));
  std::printf("plain copy (floor)  %8.3f s   (medians of %d rounds)\n", floor, kRounds);
  std::printf("ratio, alone        %8.2f x   (target 1.35 x or less)\n", median(aloneRatio));
  std::printf("ratio, shared       %8.2f x   (target 1.60 x or less)\n", median(sharedRatio));
  if (own) std::filesystem::remove_all(dir);
  return 0;
}
