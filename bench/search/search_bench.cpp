// Search through a 100,000-record log of which 30 % are deleted: FindSearchHits as the
// search list runs it, against the floor of reading the data file.
//
// Figures (median of the repeats, the files in the page cache after a first pass):
//   floor            the data file read in 1 MiB reads, each active record's field put
//                    through the same upper-casing and substring test
//   runs, single     FindSearchHits, the run reader, single user
//   runs, shared     the same in shared mode (one table-lock hold per run)
//   one by one       FindSearchHits through ReadRecord for every record, single and shared
// Each beside its multiple of the floor; the hit counts of all roads must agree.
//
//   search_bench [repeats]   (default 7)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "db/db_layer.h"
#include "db/log_entry.h"
#include "vorlan/search.h"
#include "screen/screen.h"
#include "screen/text_ops.h"
#include "db/new_log.h"

namespace {

constexpr int kLogRecords = 100000;
using Clock = std::chrono::steady_clock;

void Fail(const std::string& why) {
  std::fprintf(stderr, "search_bench: %s\n", why.c_str());
  std::exit(1);
}

std::uint16_t Le16(const std::string& b, std::size_t at) {
  return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

// The log: FN04 "Contact n" with "Redwood" in every 97th record, the other fields filled,
// 30 % deleted (a fixed pseudo-random pattern), one memo shared by all.
void WriteLog(const std::string& dir) {
  std::string dbf = tools::EmptyLogTable(1991, 1, 1);
  const std::size_t headerLength = Le16(dbf, 8);
  dbf.resize(headerLength);
  for (int i = 0; i < 4; ++i) dbf[4 + std::size_t(i)] = char(std::uint32_t(kLogRecords) >> (8 * i));
  std::uint32_t seed = 12345;
  for (int n = 1; n <= kLogRecords; ++n) {
    seed = seed * 1103515245u + 12345u;
    const bool deleted = (seed >> 16) % 100 < 30;
    std::string image(1, deleted ? '*' : ' ');
    for (int f = 0; f < door::kLogFieldCount; ++f) {
      std::string v;
      switch (f) {
        case door::FN04: v = (n % 97 == 0 ? "Redwood " : "Contact ") + std::to_string(n); break;
        case door::FN05: v = "Company " + std::to_string(n % 1000); break;
        case door::FN15: v = "A longer text in the area field, number " + std::to_string(n); break;
        case door::FN17: v = "$a2i1$abcdefghijklmnopqrstuvwxyz012345"; break;
        case door::MEMOFLD: v = "         1"; break;
        default: v = "x"; break;
      }
      v.resize(door::kLogFieldLengths[std::size_t(f)], ' ');
      image += v;
    }
    dbf += image;
  }
  dbf += '\x1A';
  std::string dbt(1024, '\0');
  dbt[0] = 2;
  std::memcpy(&dbt[512], "memo\x1A\x1A", 6);
  std::ofstream(dir + "/VRN5.DBF", std::ios::binary).write(dbf.data(), std::streamsize(dbf.size()));
  std::ofstream(dir + "/VRN5.DBT", std::ios::binary).write(dbt.data(), std::streamsize(dbt.size()));
}

// The floor: large sequential reads and the same test on FN04 of each active record.
int FloorSearch(const std::string& path, const std::string& upperValue) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path);
  unsigned char header[12];
  if (pread(fd, header, sizeof header, 0) != ssize_t(sizeof header)) Fail("short header");
  const std::size_t headerLength = std::size_t(header[8] | header[9] << 8);
  const std::size_t len = std::size_t(header[10] | header[11] << 8);
  std::size_t offset = 1;
  for (int f = 0; f < door::FN04; ++f) offset += door::kLogFieldLengths[std::size_t(f)];
  const std::size_t width = std::min<std::size_t>(door::kLogFieldLengths[door::FN04], 52);
  const std::size_t perRead = (std::size_t(1) << 20) / len;
  std::vector<unsigned char> buf(perRead * len);
  std::array<unsigned char, 256> upper{};
  for (int c = 0; c < 256; ++c) upper[std::size_t(c)] = vor::UpperChar(std::uint8_t(c));
  int hits = 0;
  std::size_t done = 0;
  while (done < std::size_t(kLogRecords)) {
    const std::size_t want = std::min(perRead, std::size_t(kLogRecords) - done);
    const ssize_t got = pread(fd, buf.data(), want * len, off_t(headerLength + done * len));
    if (got != ssize_t(want * len)) Fail("short read");
    for (std::size_t r = 0; r < want; ++r) {
      const unsigned char* rec = &buf[r * len];
      if (rec[0] != ' ') continue;
      char text[52];
      for (std::size_t i = 0; i < width; ++i) text[i] = char(upper[rec[offset + i]]);
      if (std::string_view(text, width).find(upperValue) != std::string_view::npos) ++hits;
    }
    done += want;
  }
  close(fd);
  return hits;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double TimeIt(int repeats, const std::function<int()>& run, int& hits) {
  std::vector<double> ms;
  hits = run();  // once to warm the page cache and the code
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    const int h = run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (h != hits) Fail("hit counts differ between repeats");
  }
  return Median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorsearch-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) Fail("no temporary directory");
  const std::string dir = tmpl;
  WriteLog(dir);

  vor::ScreenKit kit = vor::MakeTestScreen();
  auto layer = [&](bool shared) {
    auto db = std::make_unique<door::DbLayer>();
    db->DataFileName = dir + "/VRN5.DBF";
    db->MemoFileName = dir + "/VRN5.DBT";
    db->SharedMode = shared;
    if (!door::ReserveMemoText(*db) || door::OpenDatabase(*db, kit) != 0) Fail("cannot open the log");
    return db;
  };
  auto single = layer(false);
  auto shared = layer(true);
  const std::string value = "redwood";
  const std::string upperValue = vor::UpperCase(value);

  struct Row {
    const char* name;
    std::function<int()> run;
    double ms = 0;
    int hits = 0;
  };
  auto search = [&](door::DbLayer& db, bool oneByOne) {
    return [&db, &kit, &value, oneByOne] {
      return int(door::FindSearchHits(db, kit, 1, value, oneByOne).Matched);
    };
  };
  std::vector<Row> rows = {
      {"floor (1 MiB reads, same test)", [&] { return FloorSearch(dir + "/VRN5.DBF", upperValue); }},
      {"runs, single user", search(*single, false)},
      {"runs, shared", search(*shared, false)},
      {"one by one, single user", search(*single, true)},
      {"one by one, shared", search(*shared, true)},
  };
  for (Row& r : rows) r.ms = TimeIt(repeats, r.run, r.hits);

  std::printf("search of FN04 for \"%s\" in %d records (30 %% deleted), median of %d\n",
              value.c_str(), kLogRecords, repeats);
  std::printf("%-34s %10s %10s %8s\n", "road", "ms", "x floor", "matches");
  for (const Row& r : rows)
    std::printf("%-34s %10.2f %10.2f %8d\n", r.name, r.ms, r.ms / rows[0].ms, r.hits);
  bool same = true;
  for (const Row& r : rows) same = same && r.hits == rows[0].hits;
  std::printf("targets: single user within 3x the floor (%s), shared within 5x (%s)%s\n",
              rows[1].ms <= 3 * rows[0].ms ? "met" : "MISSED",
              rows[2].ms <= 5 * rows[0].ms ? "met" : "MISSED",
              same ? "" : "; MATCH COUNTS DIFFER");
  door::CloseDatabase(*single, kit);
  door::CloseDatabase(*shared, kit);
  std::filesystem::remove_all(dir);
  return same ? 0 : 1;
}
