// The log the road benchmark drives the programs over: roads_log DIR [RECORDS]
// (100,000 by default) writes DIR/VRN5.DBF and DIR/VRN5.DBT.
//
// About 431 bytes of record and 4.2 KB of memo file per record (43 MB + 416 MB at
// 100,000), 30 % of the records deleted. Memos are text lines of 40-76 characters ended
// by CR LF, 0-7,800 bytes long, each in blocks of its own. FN04 holds a surname; 20
// records spread over the log (the same places at every size, a third of them deleted)
// hold "Smith & Smith Ltd", the value the benchmark searches for, so its pick list opens
// at once at any size.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_log.h"

namespace {

constexpr const char* kProgram = "roads_log";
constexpr int kHits = 20;

std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

const char* const kNames[] = {"Miller",  "Jones",  "Brown",   "Taylor", "Wilson",
                              "Davies",  "Evans",  "Thomas",  "Roberts", "Walker",
                              "Wright",  "Hughes", "Edwards", "Green",  "Hall",
                              "Wood",    "Harris", "Martin",  "Jackson", "Clarke"};
const char* const kWords[] = {"called", "about",  "the",     "order", "delivery", "invoice",
                              "back",   "next",   "week",    "price", "agreed",   "meeting",
                              "office", "asked",  "for",     "a",     "copy",     "of",
                              "letter", "sent",   "tuesday", "parts", "missing",  "account"};

// A memo line of 40-76 characters.
std::string Line(std::uint32_t seed) {
  const std::size_t want = 40 + Mix(seed) % 37;
  std::string line;
  for (std::uint32_t k = 0; line.size() < want; ++k) {
    if (!line.empty()) line += ' ';
    line += kWords[Mix(seed * 31 + k) % (sizeof kWords / sizeof *kWords)];
  }
  line.resize(want);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) benchlog::Fail(kProgram, "usage: roads_log DIR [RECORDS]");
  const std::string dir = argv[1];
  const int records = argc == 3 ? std::atoi(argv[2]) : 100000;
  if (records < kHits) benchlog::Fail(kProgram, "at least 20 records");
  std::filesystem::create_directories(dir);

  std::vector<std::string> lines(4096);
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = Line(std::uint32_t(i) + 1);
  auto hit = [records](int n) {
    const int step = records / kHits;
    return (n - 1) % step == 7 && (n - 1) / step < kHits;
  };

  benchlog::RawLog log;
  log.Records = records;
  log.Deleted = [&hit](int n) {
    if (hit(n)) return n % 3 == 0;
    return (unsigned(n) * 7919u) % 10 < 3;
  };
  log.Value = [&hit](int n, int f) -> std::string {
    const std::uint32_t h = Mix(std::uint32_t(n));
    switch (f) {
      case door::FN01: return "General";
      case door::FN02: return "Open";
      case door::FN03: return "bench";
      case door::FN04:
        return hit(n) ? "Smith & Smith Ltd" : std::string(kNames[h % 20]) + " " +
                                                  std::to_string(n);
      case door::FN05: return "Company " + std::to_string(h % 5000);
      case door::FN06: return "555-" + std::to_string(1000 + h % 9000);
      case door::FN15: return "somewhere in the middle of the field";
      case door::FN16: return h % 2 ? "T" : "F";
      case door::STARTDATE: case door::STOPDATE: return "03/14/91";
      case door::STARTTIME: return "09:00";
      case door::STOPTIME: return "09:12";
      case door::ELAPSETIME: return "00:12";
      default: return "";
    }
  };
  log.Memo = [&lines](int n) {
    const std::size_t length = Mix(std::uint32_t(n) ^ 0x9e3779b9U) % 7801;
    std::string memo;
    memo.reserve(length + 80);
    for (std::uint32_t k = 0; memo.size() < length; ++k) {
      if (!memo.empty()) memo += "\r\n";
      memo += lines[Mix(std::uint32_t(n) * 131 + k) % lines.size()];
    }
    memo.resize(length);
    if (!memo.empty() && memo.back() == '\r') memo.pop_back();
    return memo;
  };
  benchlog::WriteRawLog(kProgram, dir, log);
  return 0;
}
