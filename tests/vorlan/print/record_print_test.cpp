// RecordBlock's layout and PrintRecord's prompt, ready test, job and failure notice, on a
// real log through the test screen with the fake printer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorlan/main_screen.h"
#include "vorlan/printer.h"
#include "vorlan/record_display.h"
#include "vorlan/record_print.h"
#include "screen/keys.h"
#include "tests/vorlan/print/print_fixture.h"

namespace {

using printtest::EntryRig;
using printtest::FullFieldLines;
using printtest::SeedFull;
using printtest::SplitCrLf;

// Sets only the number and leaves the loaded record alone, so the block prints recNo above the
// fields OnScreen read. That lets a test ask for number 40000 without a log of that size.
std::string Block(EntryRig& rig, int32_t recNo, std::string_view separator) {
  rig.Db.CurrentRecNo = recNo;
  std::string out;
  door::RecordBlock(rig.S, rig.Db, rig.Kit, separator, out);
  return out;
}

// Reads record n into WorkingEntry as browse leaves it.
void OnScreen(EntryRig& rig, int32_t n) {
  rig.Db.CurrentRecNo = n;
  // ASSERT_EQ leaves only this helper, not the calling test, and needs a function returning void.
  // After a failed read the test goes on with the old WorkingEntry.
  ASSERT_EQ(door::ReadRecord(rig.Db, rig.Kit), 0);
  rig.S.WorkingEntry = rig.Db.LogEntry;
  rig.S.BrowseMode = true;
}

TEST(RecordBlock, WholeBlockOfOneRecordByteForByte) {
  EntryRig rig;
  SeedFull(rig, "T", "first line\r\nsecond line");
  OnScreen(rig, 1);
  // The number is right-aligned in four places after one blank, so 7 gets four blanks before it
  // and 1234 gets one.
  std::vector<std::string> want = {"Record Number:    7"};
  for (const std::string& l : FullFieldLines("YES")) want.push_back(l);
  // After the separator and the memo's two lines come two empty lines that close each block.
  for (const char* l : {"- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -",
                        "first line", "second line", "", ""})
    want.push_back(l);
  std::string bytes;
  for (const std::string& l : want) bytes += l + "\r\n";
  EXPECT_EQ(Block(rig, 7, door::kPrintSeparator), bytes);
  EXPECT_EQ(door::kPrintSeparator.size(), 79u);
  EXPECT_EQ(door::kExportSeparator, std::string(65, '-'));
}

// The cases that change single lines: the number, the closed column, the memo's lines.
TEST(RecordBlock, NumberClosedColumnAndMemoLines) {
  const std::string longLine(100, 'x');
  const struct {
    const char* name;
    int32_t recNo;
    std::string fn16, memo;
    std::string firstLine, closed;
    std::vector<std::string> memoLines;
  } cases[] = {
      {"record 7", 7, "T", "m", "Record Number:    7", "YES", {"m"}},
      {"four digits", 1234, "T", "m", "Record Number: 1234", "YES", {"m"}},
      {"five digits in full", 12345, "F", "m", "Record Number: 12345", "NO ", {"m"}},
      {"beyond 16 bits", 40000, "F", "m", "Record Number: 40000", "NO ", {"m"}},
      {"FN16 blank", 2, " ", "m", "Record Number:    2", "NO ", {"m"}},
      {"FN16 lower t", 2, "t", "m", "Record Number:    2", "NO ", {"m"}},
      {"empty memo: one empty line", 2, "T", "", "Record Number:    2", "YES", {""}},
      {"last line ends with CR LF", 2, "T", "a\r\nb\r\n", "Record Number:    2", "YES",
       {"a", "b", ""}},
      {"without it", 2, "T", "a\r\nb", "Record Number:    2", "YES", {"a", "b"}},
      {"line over 76 cut", 2, "T", longLine + "\r\nnext", "Record Number:    2", "YES",
       {std::string(76, 'x'), "next"}},
      {"empty lines kept", 2, "T", "\r\n\r\nz", "Record Number:    2", "YES", {"", "", "z"}},
      {"76 in full", 2, "T", std::string(76, 'y') + "\r\nz", "Record Number:    2", "YES",
       {std::string(76, 'y'), "z"}},
      {"a lone CR ends a line", 2, "T", "a\rb\r", "Record Number:    2", "YES", {"a", "b", ""}},
      {"a lone LF is a blank", 2, "T", "a\nb", "Record Number:    2", "YES", {"a b"}},
  };
  // A new rig for each case keeps one case's record, memo and modes out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryRig rig;
    SeedFull(rig, c.fn16, c.memo);
    OnScreen(rig, 1);
    const std::vector<std::string> lines = SplitCrLf(Block(rig, c.recNo, door::kExportSeparator));
    // Ten lines come before the memo: the number at index 0, the field lines at 1 to 8 and the
    // separator at 9. Two empty lines follow it, so the memo "a\r\nb\r\n", which counts as three
    // lines, gives 15. The assertion must stop the test here because the checks below index into
    // lines.
    ASSERT_EQ(lines.size(), 10 + c.memoLines.size() + 2);
    EXPECT_EQ(lines[0], c.firstLine);
    EXPECT_EQ(lines[8].substr(lines[8].size() - 3), c.closed);
    EXPECT_EQ(lines[9], std::string(65, '-'));
    for (size_t i = 0; i < c.memoLines.size(); ++i) EXPECT_EQ(lines[10 + i], c.memoLines[i]);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines[lines.size() - 1], "");
  }
}

TEST(RecordBlock, EmptyMemoGivesThreeEmptyLinesAfterTheSeparatorAndNoOwnerKey) {
  EntryRig rig;
  SeedFull(rig, "T", "");
  OnScreen(rig, 1);
  const std::string bytes = Block(rig, 1, door::kPrintSeparator);
  // The first CR LF ends the separator, the second is the empty memo's one line, and the last two
  // are the closing empty lines.
  EXPECT_NE(bytes.find(std::string(door::kPrintSeparator) + "\r\n\r\n\r\n\r\n"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "\r\n\r\n\r\n");
  EXPECT_EQ(bytes.find("secret key"), std::string::npos);  // FN17 is not printed
  EXPECT_EQ(bytes.find('\f'), std::string::npos);
  EXPECT_EQ(rig.Db.MemoRef, rig.S.WorkingEntry[door::MEMOFLD]);
}

// Text a record's fields and memo hold reaches the file or printer without control bytes:
// each is a blank, whatever it is (escape sequences, bell, tab, form feed, DEL). The
// code page 437 letters and the 8-bit bytes above them are text and stay.
TEST(RecordBlock, ControlBytesOfFieldsAndMemoBecomeBlanks) {
  EntryRig rig;
  // The literal is split after \x9b because a hex escape takes every hex digit that follows, and
  // the 6 would become part of it.
  const std::string hostile = "\x1b[2J\x07\x7f\x9b" "6n\x81";
  // Three memo lines: controls between letters, a line of nothing but controls, and 80 escapes,
  // which must be both blanked and cut to 76.
  rig.Seed("A\x1b" "]0;t\x07", "x\x1b" "]52;c;Zm9v\x07y\r\n\t\x0c\x7f\r\n" + std::string(80, '\x1b'),
           {{door::FN04, hostile}, {door::FN15, "\x01\x1f end"}});
  OnScreen(rig, 1);
  for (std::string_view separator : {door::kPrintSeparator, door::kExportSeparator}) {
    const std::string bytes = Block(rig, 1, separator);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == '\r') {
        // A CR is accepted only with its LF, and both are skipped together, so a lone LF fails the
        // range check below. If the CR were the last byte, bytes[i + 1] would read the string's
        // terminating NUL and fail properly.
        ASSERT_EQ(bytes[i + 1], '\n') << "at " << i;
        ++i;
        continue;
      }
      // The unsigned value matters here: as a signed char, 0x81 would be negative and count as a
      // control byte.
      ASSERT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << int(c) << " at " << i;
    }
    const std::vector<std::string> lines = SplitCrLf(bytes);
    const std::string& fn01Label = entrytest::kLabels[0];
    // Each control byte becomes one blank and none is dropped, so the columns keep their places:
    // "A", ESC, "]0;t", BEL gives seven characters.
    EXPECT_EQ(lines[2].substr(fn01Label.size(), 7), "A ]0;t ");
    EXPECT_NE(bytes.find(" [2J  \x9b" "6n\x81"), std::string::npos);
    EXPECT_NE(bytes.find("   end"), std::string::npos);
    EXPECT_EQ(lines[10], "x ]52;c;Zm9v y");
    EXPECT_EQ(lines[11], "   ");
    EXPECT_EQ(lines[12], std::string(76, ' '));
  }
}

// The memo lines against NextMemoLine, the reader the screens use, on memos of every
// shape: line ends CR LF, lone CR, lone LF; lines short, 76 and longer; control bytes; an
// end mark or a NUL inside. The block holds NextMemoLine's lines with controls blanked.
TEST(RecordBlock, MemoLinesAreThoseOfTheScreensReader) {
  EntryRig rig;
  rig.Seed("rec", "seed");
  OnScreen(rig, 1);
  // A fixed seed makes the 400 memos the same on every run, so a failing round can be repeated.
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  const char pieces[] = {'a', 'b', ' ', '\r', '\n', '\x1b', '\x7f', '\x81', '\t'};
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::string memo;
    const unsigned length = next() % 300;
    while (memo.size() < length) {
      // Of 40 values, 0 to 8 pick a single piece, 9 and 10 a CR LF, 11 a run of 70 to 81 letters
      // that falls on either side of the 76 limit, and the rest a letter from c to v.
      const unsigned r = next() % 40;
      if (r < 9) memo += pieces[r];
      else if (r < 11) memo += "\r\n";
      else if (r == 11) memo += std::string(70 + next() % 12, 'w');
      else memo += char('c' + r % 20);
    }
    if (round % 50 == 7) memo += '\0';
    memo += '\x1a';
    // Text behind the end mark shows up in the comparison if the two readers stop at different
    // places.
    memo += "after the end";
    // Clearing first removes the tail of a longer memo from an earlier round. The copy checks no
    // bounds, so MemoText must hold the longest memo built here, 394 bytes.
    std::fill(rig.Db.MemoText.begin(), rig.Db.MemoText.end(), 0);
    std::copy(memo.begin(), memo.end(), rig.Db.MemoText.begin());
    std::string want;
    rig.Db.MemoCursor = 0;
    rig.Db.MemoEnd = false;
    // The body runs before MemoEnd is tested, so even an empty memo gives one line.
    do {
      rig.Db.MemoLine.clear();
      door::NextMemoLine(rig.Db);
      for (char& c : rig.Db.MemoLine)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
      want += rig.Db.MemoLine + "\r\n";
    } while (!rig.Db.MemoEnd);
    std::string got;
    // The cursor still stands where the loop above left it, at the end, so this matches only if
    // AppendMemoLines goes back to the memo's start itself.
    door::AppendMemoLines(rig.Db, got);
    ASSERT_EQ(got, want) << memo;
  }
}

// ---- PrintRecord ----

struct PrintCase : ::testing::Test {
  EntryRig rig;
  printtest::FakePrinter fake;
  // Declared after fake because the seam holds a reference to it: members are destroyed in reverse
  // order, so printer goes first.
  door::ScopedPrinter printer{printtest::FakePrinterSeam(fake)};
  void SetUp() override {
    SeedFull(rig, "T", "memo text");
    OnScreen(rig, 1);
    rig.WatchNotices();
  }
  std::string Row10From15() const { return rig.At(10, 15, 49); }
  // Offset 14 in the string is screen column 15, so this is the part of the divider that
  // Row10From15 reads. The 49 columns cover the 46 of the prompt.
  std::string Divider() const { return door::MemoDivider().substr(14, 49); }
};

TEST_F(PrintCase, YesOnAReadyPrinterSendsOneJobWithThePrintLayout) {
  rig.Type("y");
  door::PrintRecord(rig.S, rig.Db, rig.Kit);
  ASSERT_EQ(fake.jobs.size(), 1u);
  // The expected job is built afresh from the same record, and the print separator tells it from
  // an export block.
  EXPECT_EQ(fake.jobs[0], Block(rig, 1, door::kPrintSeparator));
  EXPECT_TRUE(rig.Shown.empty());
  EXPECT_EQ(Row10From15(), Divider());
}

TEST_F(PrintCase, PromptThenNoOrEnterPrintsNothing) {
  for (uint16_t key : {uint16_t('n'), vor::KeyEnter}) {
    // The prompt is gone again when PrintRecord returns, so it is checked from a callback while
    // the call is still running.
    rig.Then([this](vor::ScreenKit&) {
      EXPECT_EQ(rig.At(10, 15, 46), " Do you really want to print this record? [N] ");
    });
    rig.Keys({key});
    door::PrintRecord(rig.S, rig.Db, rig.Kit);
  }
  EXPECT_TRUE(fake.jobs.empty());
  // The printer is not even asked whether it is ready until the user has said yes.
  EXPECT_EQ(fake.readyCalls, 0);
  EXPECT_EQ(Row10From15(), Divider());
}

// A printer that is not ready, or a printing library that cannot be loaded, gets nothing
// and is said, and the screen under the notice comes back.
TEST_F(PrintCase, PrinterNotReadyOrNoLibraryGetsNothingAndIsSaid) {
  const struct {
    bool ready;
    const char* failure;
    const char* notice;
  } cases[] = {
      {false, "", "Printer not ready: fakeq, returning..."},
      {true, "the printing library is not installed",
       "Printing failed: the printing library is not installed"},
  };
  door::DrawFieldLabels(rig.S, rig.Kit);
  const std::string row3 = rig.Row(3);
  // OnScreen turned browse mode on, in which row 10 gets the divider back. Searching takes the
  // other repair, with blanks.
  rig.S.BrowseMode = false;
  rig.S.SearchMode = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    fake.ready = c.ready;
    fake.failure = c.failure;
    // The cases share one fixture, so the notices and the call count start afresh for each.
    rig.Shown.clear();
    fake.readyCalls = 0;
    rig.Type("Y");
    door::PrintRecord(rig.S, rig.Db, rig.Kit);
    EXPECT_EQ(fake.readyCalls, 1);
    EXPECT_TRUE(fake.jobs.empty());
    EXPECT_TRUE(rig.WasShown(c.notice));
    EXPECT_EQ(rig.Row(3), row3);
    EXPECT_EQ(Row10From15(), std::string(49, ' '));  // repaired with blanks while searching
  }
}

TEST_F(PrintCase, AFailedJobShowsTheReasonAndPutsTheScreenBack) {
  // Only the job fails. The ready test still passes, so the notice must carry the reason that
  // Print put in why.
  fake.fail = true;
  door::DrawFieldLabels(rig.S, rig.Kit);
  const std::string row3 = rig.Row(3);
  rig.Type("Y");
  door::PrintRecord(rig.S, rig.Db, rig.Kit);
  EXPECT_TRUE(rig.WasShown("Printing failed: printer on fire, returning..."));
  EXPECT_EQ(rig.Row(3), row3);
  EXPECT_EQ(Row10From15(), Divider());
}

TEST_F(PrintCase, DoorModeDoesNothingVisible) {
  rig.S.DoorMode = true;
  const std::string row10 = rig.Row(10);
  // With a yes waiting, a prompt shown by mistake would be answered and go on to the ready test,
  // which the count below would reveal.
  rig.Type("Y");
  door::PrintRecord(rig.S, rig.Db, rig.Kit);
  EXPECT_EQ(rig.Row(10), row10);
  EXPECT_EQ(fake.readyCalls, 0);
  EXPECT_TRUE(fake.jobs.empty());
}

}  // namespace
