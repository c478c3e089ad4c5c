// Shared by the print and export tests: the entry screen's rig (a log in a temporary
// directory, a session and layer as start-up leaves them, a test screen on fake time),
// and the record layout spelled out independently of the code under test.
#pragma once

#include <string>
#include <vector>

#include "tests/vorlan/entry/entry_fixture.h"
#include "vorlan/printer.h"

namespace printtest {

using entrytest::EntryRig;
using entrytest::RigOptions;

// text filled with blanks to width (as the data file holds a value).
inline std::string W(const std::string& text, size_t width) {
  return text.size() >= width ? text.substr(0, width) : text + std::string(width - text.size(), ' ');
}

inline std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The rig's record "Acme" with every printed field set, and the given FN16 and memo.
inline void SeedFull(EntryRig& rig, const std::string& fn16, const std::string& memo) {
  rig.Seed("Acme", memo,
           {{door::FN02, "Open"}, {door::FN03, "ada"}, {door::FN04, "Ada L."},
            {door::FN05, "Analytical Eng."}, {door::FN06, "555-0100"}, {door::FN07, "London"},
            {door::FN08, "R-17"}, {door::FN09, "Bernoulli numbers"}, {door::FN10, "Mill"},
            {door::FN11, "1.0"}, {door::FN12, "Charles"}, {door::FN13, "Notes G"},
            {door::FN14, "Menabrea"}, {door::FN15, "Turin"}, {door::FN16, fn16},
            {door::FN17, "secret key"}, {door::STOPDATE, "01/01/91"},
            {door::STOPTIME, "09:10"}});
}

// The nine field lines of SeedFull's record after the number line, as the rig's labels
// (entrytest::kLabels) lay them out.
inline std::vector<std::string> FullFieldLines(const std::string& yesNo) {
  const auto& L = entrytest::kLabels;
  return {
      "Start: " + W("01/01/91", 8) + "    " + W("09:00", 5) + "   Stop: " + W("01/01/91", 8) +
          "    " + W("09:10", 5) + "   ET: " + W("00:10", 5),
      L[0] + W("Acme", 22) + "  " + L[1] + W("Open", 12) + "  " + L[2] + W("ada", 7),
      L[3] + W("Ada L.", 23) + "  " + L[4] + W("Analytical Eng.", 23),
      L[5] + W("555-0100", 31) + "  " + L[6] + W("London", 25),
      L[7] + W("R-17", 10) + "  " + L[8] + W("Bernoulli numbers", 20) + "  " + L[9] + W("Mill", 19),
      L[10] + W("1.0", 27) + "  " + L[11] + W("Charles", 27),
      L[12] + W("Notes G", 26) + "  " + L[13] + W("Menabrea", 24),
      L[14] + W("Turin", 52) + "  " + L[15] + yesNo,
  };
}

// A printer for tests: answers the ready test with ready (or the failure given), keeps
// every job, or fails it with why.
struct FakePrinter {
  bool ready = true;
  std::string where = "fakeq";
  std::string failure;  // the ready test's own failure
  bool fail = false;
  std::string why = "printer on fire";
  int readyCalls = 0;
  std::vector<std::string> jobs;
};

inline door::PrinterSeam FakePrinterSeam(FakePrinter& fake) {
  door::PrinterSeam seam;
  seam.Check = [&fake] {
    ++fake.readyCalls;
    door::PrinterCheck check;
    check.Ready = fake.ready && fake.failure.empty();
    check.Where = fake.where;
    check.Failure = fake.failure;
    return check;
  };
  seam.Print = [&fake](std::string_view bytes, std::string& why) {
    if (fake.fail) {
      why = fake.why;
      return false;
    }
    fake.jobs.emplace_back(bytes);
    return true;
  };
  return seam;
}

}  // namespace printtest
