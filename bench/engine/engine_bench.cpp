// Engine speed against plain system calls, on a 100,000-record log in a temporary
// directory. Every engine benchmark has a baseline of the same name ending in "/baseline";
// the table at the end gives engine time / baseline time for each pair.
//
//   GetRecord           sequential reads, single user, against one pread per record
//   GetRecordLocked     shared open with the table lock around every read, against
//                       lock, pread, unlock
//   FindField23         the 23 log names, against one hash and one compare per name
//   Append, AppendSync  AppendMemo (300 bytes) + AddRecord, without and with a sync of
//                       both files per record, against the same writes done directly
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine/region_lock.h"
#include "db/new_log.h"

using namespace engine;

namespace {

constexpr int32_t LogRecords = 100000;
constexpr int RecLen = 431;
constexpr int HeaderLen = 32 + 23 * 32 + 1;

const std::array<const char*, 23> Names = {
    "FN01", "FN02", "FN03", "FN04", "FN05", "FN06", "FN07", "FN08", "FN09", "FN10", "FN11", "FN12",
    "FN13", "FN14", "FN15", "FN16", "FN17", "STARTDATE", "STARTTIME", "STOPDATE", "STOPTIME",
    "ELAPSETIME", "MEMOFLD"};

struct BenchDir {
  std::filesystem::path Path;
  BenchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorbench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    Path = tmpl;
  }
  ~BenchDir() { std::filesystem::remove_all(Path); }
};

BenchDir& Dir() {
  static BenchDir dir;
  return dir;
}

// A fresh empty log in its own folder under the bench directory.
std::string FreshLog(const std::string& name) {
  std::filesystem::path p = Dir().Path / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  std::string why;
  if (tools::CreateEmptyLog(p.string(), why) != 0) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
  return p.string();
}

// The 100,000-record log, written once with plain writes.
const std::string& BigLog() {
  static std::string dir = [] {
    std::string d = FreshLog("big");
    std::string bytes = tools::EmptyLogTable(2024, 5, 17);
    bytes.resize(HeaderLen);
    const uint32_t count = LogRecords;
    std::memcpy(&bytes[4], &count, 4);
    std::string rec(RecLen, ' ');
    for (int32_t n = 1; n <= LogRecords; ++n) {
      std::string text = "record " + std::to_string(n);
      rec.replace(1, text.size(), text);
      bytes += rec;
    }
    bytes += std::string(5, '\x1A');
    FILE* f = std::fopen((d + "/VRN5.DBF").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return d;
  }();
  return dir;
}

void GetRecordEngine(benchmark::State& state) {
  TablePtr t;
  if (OpenTable(BigLog() + "/VRN5.DBF", 0, t) != 0) std::abort();
  std::vector<uint8_t> rec(RecLen);
  int32_t n = 0;
  for (auto _ : state) {
    n = n % LogRecords + 1;
    int16_t status;
    if (GetRecord(t.get(), n, rec, status) != 0) std::abort();
    benchmark::DoNotOptimize(rec.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void GetRecordBaseline(benchmark::State& state) {
  int fd = open((BigLog() + "/VRN5.DBF").c_str(), O_RDWR);
  std::vector<uint8_t> rec(RecLen);
  int32_t n = 0;
  for (auto _ : state) {
    n = n % LogRecords + 1;
    if (pread(fd, rec.data(), RecLen, HeaderLen + off_t(n - 1) * RecLen) != RecLen) std::abort();
    benchmark::DoNotOptimize(rec.data());
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}

void GetRecordLockedEngine(benchmark::State& state) {
  TablePtr t;
  if (OpenTable(BigLog() + "/VRN5.DBF", 1, t) != 0) std::abort();
  std::vector<uint8_t> rec(RecLen);
  int32_t n = 0;
  for (auto _ : state) {
    n = n % LogRecords + 1;
    int16_t status;
    if (LockTable(t.get(), LockWait) != 0) std::abort();
    if (GetRecord(t.get(), n, rec, status) != 0) std::abort();
    if (LockTable(t.get(), LockRelease) != 0) std::abort();
    benchmark::DoNotOptimize(rec.data());
  }
  state.SetItemsProcessed(state.iterations());
}

int OfdLock(int fd, short type, int cmd) {
  struct flock l = {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 4;
  l.l_len = 4;
  return fcntl(fd, cmd, &l);
}

void GetRecordLockedBaseline(benchmark::State& state) {
  int fd = open((BigLog() + "/VRN5.DBF").c_str(), O_RDWR);
  std::vector<uint8_t> rec(RecLen);
  int32_t n = 0;
  for (auto _ : state) {
    n = n % LogRecords + 1;
    if (OfdLock(fd, F_WRLCK, F_OFD_SETLKW) != 0) std::abort();
    if (pread(fd, rec.data(), RecLen, HeaderLen + off_t(n - 1) * RecLen) != RecLen) std::abort();
    if (OfdLock(fd, F_UNLCK, F_OFD_SETLK) != 0) std::abort();
    benchmark::DoNotOptimize(rec.data());
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}

// Names as the program holds them: run-time strings, nothing the compiler can fold.
std::vector<std::string> RuntimeNames() { return std::vector<std::string>(Names.begin(), Names.end()); }

void FindFieldEngine(benchmark::State& state) {
  TablePtr t;
  if (OpenTable(BigLog() + "/VRN5.DBF", 0, t) != 0) std::abort();
  std::vector<std::string> names = RuntimeNames();
  for (auto _ : state) {
    benchmark::DoNotOptimize(names.data());
    for (const std::string& name : names) {
      char type;
      uint16_t len, dec, off, num;
      if (FindField(t.get(), name, type, len, dec, off, num) != 0) std::abort();
      benchmark::DoNotOptimize(off);
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(Names.size()));
}

// The least a lookup can do: the key folded to upper case and hashed (with the method the
// log table uses) in one pass, and one comparison; called per name like any lookup.
struct BaselineTable {
  std::array<std::string, 255> Slots;
  std::array<uint16_t, 255> Offsets{};
};

int BaselineHash(std::string_view s, char* key) {
  int32_t sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = key[i] = s[i] >= 'a' && s[i] <= 'z' ? char(s[i] - 32) : s[i];
    sum += int32_t(10 - i) * (int32_t(uint8_t(c)) - 47);
  }
  sum %= 255;
  return sum < 0 ? -sum : sum;
}

[[gnu::noinline]] int BaselineLookup(const BaselineTable& t, std::string_view name, uint16_t& offset) {
  char key[10];
  name = name.substr(0, 10);
  const int h = BaselineHash(name, key);
  if (t.Slots[size_t(h)] != std::string_view(key, name.size())) return 515;
  offset = t.Offsets[size_t(h)];
  return 0;
}

void FindFieldBaseline(benchmark::State& state) {
  BaselineTable table;
  for (size_t i = 0; i < Names.size(); ++i) {
    char key[10];
    const int h = BaselineHash(std::string_view(Names[i]).substr(0, 10), key);
    table.Slots[size_t(h)] = Names[i];
    table.Offsets[size_t(h)] = uint16_t(i);
  }
  std::vector<std::string> names = RuntimeNames();
  for (auto _ : state) {
    benchmark::DoNotOptimize(names.data());
    for (const std::string& name : names) {
      uint16_t off;
      if (BaselineLookup(table, name, off) != 0) std::abort();
      benchmark::DoNotOptimize(off);
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(Names.size()));
}

std::vector<uint8_t> MemoText() {
  std::vector<uint8_t> text(MaxMemoSize, 0);
  for (int i = 0; i < 300; ++i) text[size_t(i)] = uint8_t('a' + i % 26);
  return text;
}

void AppendEngine(benchmark::State& state, bool sync) {
  const std::string dir = FreshLog(sync ? "append-sync" : "append");
  TablePtr t;
  MemoPtr m;
  if (OpenTable(dir + "/VRN5.DBF", 1, t) != 0 || OpenMemoFile(dir + "/VRN5.DBT", 1, m) != 0)
    std::abort();
  std::vector<uint8_t> rec(RecLen, ' ');
  std::vector<uint8_t> text = MemoText();
  std::string ref;
  char type;
  for (auto _ : state) {
    if (AppendMemo(m.get(), text, ref) != 0) std::abort();
    PutField(t.get(), "MEMOFLD", type, rec, ref);
    if (AddRecord(t.get(), AppendMark, rec) != 0) std::abort();
    if (sync && (SyncMemoFile(m.get()) != 0 || SyncTable(t.get()) != 0)) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}

// The same bytes with plain calls: memo header read, memo text with its marks, memo
// header, record with its end marks, data header.
void AppendBaseline(benchmark::State& state, bool sync) {
  const std::string dir = FreshLog(sync ? "append-sync-base" : "append-base");
  int dbf = open((dir + "/VRN5.DBF").c_str(), O_RDWR);
  int dbt = open((dir + "/VRN5.DBT").c_str(), O_RDWR);
  uint8_t header[32];
  if (pread(dbf, header, 32, 0) != 32) std::abort();
  uint32_t count = 0;
  std::vector<uint8_t> rec(RecLen + 5, ' ');
  std::memset(rec.data() + RecLen, 0x1A, 5);
  std::vector<uint8_t> text = MemoText();
  text[300] = 0x1A;
  text[301] = 0x1A;
  uint8_t block[512];
  for (auto _ : state) {
    if (pread(dbt, block, 512, 0) != 512) std::abort();
    uint32_t next;
    std::memcpy(&next, block, 4);
    if (pwrite(dbt, text.data(), 302, off_t(next) * 512) != 302) std::abort();
    next += 301 / 512 + 1;
    std::memset(block, 0, sizeof block);
    std::memcpy(block, &next, 4);
    if (pwrite(dbt, block, 512, 0) != 512) std::abort();
    std::snprintf(reinterpret_cast<char*>(rec.data()) + RecLen - 10, 11, "%10u", next);
    rec[RecLen] = 0x1A;
    if (pwrite(dbf, rec.data(), RecLen + 5, HeaderLen + off_t(count) * RecLen) != RecLen + 5)
      std::abort();
    ++count;
    std::memcpy(header + 4, &count, 4);
    if (pwrite(dbf, header, 32, 0) != 32) std::abort();
    if (sync && (fdatasync(dbt) != 0 || fdatasync(dbf) != 0)) std::abort();
  }
  close(dbf);
  close(dbt);
  state.SetItemsProcessed(state.iterations());
}

// Collects the times while printing as usual, then prints engine / baseline per pair.
struct RatioReporter : benchmark::ConsoleReporter {
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the benchmark.
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) {
        Times[r.benchmark_name()] = r.GetAdjustedRealTime();
      } else if (r.aggregate_name == "median") {
        Times[r.run_name.str()] = r.GetAdjustedRealTime();
      }
    }
  }
  void PrintRatios() const {
    std::printf("\n%-18s %14s %14s %8s\n", "pair", "engine", "baseline", "ratio");
    for (const auto& [name, t] : Times) {
      const std::string suffix = "/engine";
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix))
        continue;
      const std::string pair = name.substr(0, name.size() - suffix.size());
      auto base = Times.find(pair + "/baseline");
      if (base == Times.end()) continue;
      std::printf("%-18s %11.0f ns %11.0f ns %8.2f\n", pair.c_str(), t, base->second, t / base->second);
    }
  }
};

}  // namespace

BENCHMARK(GetRecordEngine)->Name("GetRecord/engine");
BENCHMARK(GetRecordBaseline)->Name("GetRecord/baseline");
BENCHMARK(GetRecordLockedEngine)->Name("GetRecordLocked/engine");
BENCHMARK(GetRecordLockedBaseline)->Name("GetRecordLocked/baseline");
BENCHMARK(FindFieldEngine)->Name("FindField23/engine");
BENCHMARK(FindFieldBaseline)->Name("FindField23/baseline");
BENCHMARK_CAPTURE(AppendEngine, nosync, false)->Name("Append/engine");
BENCHMARK_CAPTURE(AppendBaseline, nosync, false)->Name("Append/baseline");
BENCHMARK_CAPTURE(AppendEngine, sync, true)->Name("AppendSync/engine");
BENCHMARK_CAPTURE(AppendBaseline, sync, true)->Name("AppendSync/baseline");

int main(int argc, char** argv) {
  // Shared machines and disks vary from one moment to the next: by default each benchmark
  // runs five times, engine and baseline interleaved at random, and the medians are
  // compared. Flags given on the command line come later and win.
  std::vector<char*> args = {argv[0]};
  std::string reps = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  for (std::string* flag : {&reps, &interleave, &aggregates}) args.push_back(flag->data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  BigLog();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
