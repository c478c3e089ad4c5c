// vorcheck on a table of damaged logs: what it reports, its exit code, what --repair
// changes (and the copies it keeps), and that a repaired log reads in the peer dBASE
// readers. Every log starts as ten example records with one-block memos, made through
// the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "vorcheck/log_check.h"
#include "engine/log_guard.h"
#include "tests/vorcheck/check_fixture.h"

namespace {

using namespace checktest;

// Damages a freshly made log in a known way, runs the checker on it, and compares the report, the
// exit code and the bytes on disk. Most cases are rows of one table, which a single parameterized
// test takes through a plain check and then a repair of the same files. The later tests cover what
// a row cannot express: long memos, shortened reports, repeated repairs, a log in use, file locks
// and the command line. Each test works in its own temporary folder, so none depends on the order
// they run in.
constexpr int ExitCouldNotCheckCode = checker::ExitCouldNotCheck;

// One row of the table. Equal codes in Exit and ExitAfterRepair mean that a repair does not
// improve the result; 1 followed by 0 means it must mend the log, and the test then demands a
// changed file.
struct Damage {
  const char* Name;
  // Runs after MakeLog, so it finds ten sound records and both files in place.
  std::function<void(const TempDir&)> Make;
  int Exit;                          // vorcheck's exit code on the damaged log
  std::vector<std::string> Expect;   // texts the report holds
  int ExitAfterRepair;               // vorcheck --repair's exit code
};

// The table is built on the first call and kept, so the reference a test takes to a row stays
// valid.
const std::vector<Damage>& Damages() {
  static const std::vector<Damage> table = {
      {"clean", [](const TempDir&) {}, 0,
       {"ok       VRN5.DBF: record count 10 matches", "records: 10 active, 0 marked deleted",
        "5 end mark(s)", "memo references: 10 checked", "result: clean"}, 0},
      {"deleted record is no damage", [](const TempDir& t) { SetByte(Dbf(t), RecordAt(4), '*'); },
       0, {"records: 9 active, 1 marked deleted", "result: clean"}, 0},
      {"count above the records (cut write)",
       [](const TempDir& t) { SetLe32(Dbf(t), 4, 12); }, 1,
       {"PROBLEM  VRN5.DBF: the header counts 12 records, the file holds 10 whole records",
        "--repair makes the safe repairs"}, 0},
      {"count below the records (lost count write)",
       [](const TempDir& t) { SetLe32(Dbf(t), 4, 8); }, 1,
       {"the header counts 8 records, but 10 whole records follow"}, 0},
      {"last record cut short",
       [](const TempDir& t) {
         // Record 10 starts at 769 + 9 * 431 = 4648. Keeping 200 bytes of it leaves nine whole
         // records and the 200 stray bytes the report must name.
         std::string b = ReadBytes(Dbf(t));
         b.resize(RecordAt(10) + 200);
         WriteBytes(Dbf(t), b);
       },
       1,
       {"the header counts 10 records, the file holds 9 whole records",
        "PROBLEM  VRN5.DBF: 200 byte(s) behind the last record are left from a record"}, 0},
      {"no end mark", [](const TempDir& t) {
         // RecordAt(11) is the first byte behind the ten records, 769 + 10 * 431 = 5079, so the
         // cut takes away the end mark and no record data.
         std::string b = ReadBytes(Dbf(t));
         b.resize(RecordAt(11));
         WriteBytes(Dbf(t), b);
       }, 0, {"note     VRN5.DBF: no end mark"}, 0},
      {"bad delete flag", [](const TempDir& t) { SetByte(Dbf(t), RecordAt(3), 'A'); }, 1,
       {"PROBLEM  record 3: delete flag 0x41 is neither a blank nor '*'"}, 1},
      {"memo reference past the end", [](const TempDir& t) { SetMemoRef(t, 4, "       999"); },
       1, {"record 4: memo reference block 999 lies past the end of VRN5.DBT"}, 1},
      {"memo reference not a number", [](const TempDir& t) { SetMemoRef(t, 5, "      x12 "); },
       1, {"record 5: memo reference \"      x12 \" is not a block number"}, 1},
      {"memo reference to the header", [](const TempDir& t) { SetMemoRef(t, 6, "         0"); },
       1, {"record 6: memo reference is block 0"}, 1},
      {"blank memo reference", [](const TempDir& t) { SetMemoRef(t, 2, "          "); }, 0,
       {"memo references: 9 checked, 1 without a memo (blank)"}, 0},
      {"next free block inside the memos", [](const TempDir& t) { SetLe32(Dbt(t), 0, 5); }, 1,
       {"next free block 5, but memos in use reach to block 10"}, 0},
      {"next free block 0", [](const TempDir& t) { SetLe32(Dbt(t), 0, 0); }, 1,
       {"next free block 0 is below 1"}, 0},
      {"memo written, header not (cut append)",
       [](const TempDir& t) {
         // Eleven blocks are the header block and memo blocks 1 to 10. The 702 bytes added fill
         // block 11 and part of block 12, while the header still gives 11 as the next free block.
         std::string b = ReadBytes(Dbt(t));
         b.resize(11 * 512);
         b += std::string(700, 'm') + "\x1A\x1A";
         WriteBytes(Dbt(t), b);
       },
       1, {"next free block 11, but the file holds data up to block 12"}, 0},
      {"next free block past the end", [](const TempDir& t) { SetLe32(Dbt(t), 0, 1000); }, 1,
       {"next free block 1000 lies past the end of the file (11 blocks)"}, 0},
      {"last memo without end mark",
       [](const TempDir& t) {
         // Takes off every end mark at the end of the file, which belongs to the memo of record
         // 10. Where that memo should stop can't be known afterwards, so the problem outlasts a
         // repair.
         std::string b = ReadBytes(Dbt(t));
         while (!b.empty() && b.back() == '\x1A') b.pop_back();
         WriteBytes(Dbt(t), b);
       },
       1, {"record 10: memo at block 10 runs to the end of VRN5.DBT without an end mark"}, 1},
      {"memo file shorter than its header",
       [](const TempDir& t) { WriteBytes(Dbt(t), std::string(100, '\0')); }, 1,
       {"VRN5.DBT is 100 bytes, shorter than its 512-byte header block"}, 1},
      {"memo file missing", [](const TempDir& t) { std::remove(Dbt(t).c_str()); }, 1,
       {"VRN5.DBT is missing"}, 1},
      {"pack work files left", [](const TempDir& t) {
         // A bare copy of the log's own header is enough for Temp.DBF to pass as a pack's
         // leftover; the next row puts other text under the same name and expects a different
         // note.
         WriteBytes(t.File("Temp.DBF"), ReadBytes(Dbf(t)).substr(0, HeaderLength));
         for (const char* name : {"Temp.DBT", "VRN5.BAK", "VRN5.DBK"}) WriteBytes(t.File(name), "x");
       }, 0, {"Temp.DBF is left over from a pack", "Temp.DBT is left over from a pack",
              "VRN5.BAK is left over", "VRN5.DBK is left over"}, 0},
      // Names in the way that vorpack refuses rather than removes, said as such.
      {"pack work names vorpack will not remove", [](const TempDir& t) {
         WriteBytes(t.File("Temp.DBF"), "someone's notes");
         // The target does not exist, so the link has to be noticed as a link; a test that follows
         // it would find nothing there.
         std::filesystem::create_symlink(t.File("elsewhere"), t.File("Temp.DBT"));
       }, 0, {"Temp.DBF is not a file an earlier pack left",
              "Temp.DBT is a symbolic link; vorpack will not run while it is there"}, 0},
      {"pack switch left half done",
       [](const TempDir& t) {
         // The count of 12 alone is mended with exit code 0 in an earlier row. Beside a pack
         // journal the repair must still end with 1 and point to vorpack.
         WriteBytes(engine::PackJournalName(Dbf(t)), "journal");
         SetLe32(Dbf(t), 4, 12);
       },
       1, {"PROBLEM  a pack switch was left half done", "run vorpack"}, 1},
      {"data file missing", [](const TempDir& t) { std::remove(Dbf(t).c_str()); }, 2,
       {"cannot   VRN5.DBF", "result: could not check"}, 2},
      {"not a dBASE III file", [](const TempDir& t) { SetByte(Dbf(t), 0, char(0xF5)); }, 2,
       {"version byte 0xF5 is not a dBASE III data file"}, 2},
      {"data file shorter than its header",
       [](const TempDir& t) { WriteBytes(Dbf(t), std::string(10, '\x03')); }, 2,
       {"VRN5.DBF is 10 bytes, shorter than the 32-byte header"}, 2},
      {"header length past the file",
       [](const TempDir& t) {
         // The file ends 100 bytes short of the header length it states, 669 instead of 769.
         std::string b = ReadBytes(Dbf(t));
         b.resize(HeaderLength - 100);
         WriteBytes(Dbf(t), b);
       },
       2, {"do not fit the"}, 2},
      {"other fields",
       [](const TempDir& t) { SetByte(Dbf(t), 32, 'X'); },  // FN01 named XN01
       1, {"the fields are not the log table's 23"}, 1},
      // A header that does not describe the records: nothing is repaired from it.
      {"header length below the descriptors",
       [](const TempDir& t) { SetLe16(Dbf(t), 8, 100); SetLe32(Dbf(t), 4, 5); }, 2,
       {"cannot   VRN5.DBF: the header is damaged", "header length 100"}, 2},
      {"header length past the descriptors",
       [](const TempDir& t) { SetLe16(Dbf(t), 8, 800); }, 2, {"the header is damaged"}, 2},
      {"record length 65535",
       [](const TempDir& t) { SetLe16(Dbf(t), 10, 65535); }, 2,
       {"the header is damaged", "record length 65535"}, 2},
      {"field lengths do not add up to the record length",
       [](const TempDir& t) { SetByte(Dbf(t), 32 + 16, char(21)); }, 2,  // FN01 21 long
       {"the header is damaged"}, 2},
      {"field of length 0", [](const TempDir& t) { SetByte(Dbf(t), 32 + 32 + 16, 0); }, 2,
       {"field \"FN02\" has length 0"}, 2},
      {"no end of the field descriptors",
       [](const TempDir& t) { SetByte(Dbf(t), HeaderLength - 1, 'Z'); }, 2,
       {"the header is damaged"}, 2},
  };
  return table;
}

// The parameter is an index into Damages(), so the test body and the name generator look up the
// same row.
class DamageTest : public ::testing::TestWithParam<size_t> {};

// The repair runs on the files the check has just read. That is sound because the check is first
// shown to have left them alone, so the bytes saved after the damage serve as the reference for
// both runs.
TEST_P(DamageTest, ReportsAndRepairsSafely) {
  const Damage& d = Damages()[GetParam()];
  TempDir t;
  MakeLog(t);
  d.Make(t);
  // Taken after the damage, since a backup must hold the damaged file and not the sound one. Rows
  // that delete a file rely on a missing file reading as empty.
  const std::string dataBefore = ReadBytes(Dbf(t));
  const std::string memoBefore = ReadBytes(Dbt(t));

  std::string out;
  EXPECT_EQ(checker::RunCheck(t.Path.string(), false, out), d.Exit) << out;
  for (const std::string& text : d.Expect)
    EXPECT_NE(out.find(text), std::string::npos) << "missing \"" << text << "\" in\n" << out;
  // A check changes nothing.
  EXPECT_EQ(ReadBytes(Dbf(t)), dataBefore);
  EXPECT_EQ(ReadBytes(Dbt(t)), memoBefore);

  std::string repaired;
  EXPECT_EQ(checker::RunCheck(t.Path.string(), true, repaired), d.ExitAfterRepair) << repaired;
  const bool dataChanged = ReadBytes(Dbf(t)) != dataBefore;
  const bool memoChanged = ReadBytes(Dbt(t)) != memoBefore;
  // Every changed file has its copy, holding it as it was; nothing else is made.
  EXPECT_EQ(dataChanged, testfiles::ReadBytes(t.File("VRN5.DBF.before-repair")).size() > 0);
  // A missing copy reads as empty, so this comparison fails both when a changed file has no copy
  // and when an unchanged file has one.
  EXPECT_EQ(memoChanged, testfiles::ReadBytes(t.File("VRN5.DBT.before-repair")).size() > 0);
  if (dataChanged) {
    EXPECT_EQ(ReadBytes(t.File("VRN5.DBF.before-repair")), dataBefore);
  }
  if (memoChanged) {
    EXPECT_EQ(ReadBytes(t.File("VRN5.DBT.before-repair")), memoBefore);
  }
  if (dataChanged || memoChanged) {
    EXPECT_NE(repaired.find("repaired "), std::string::npos) << repaired;
  }
  // With exit code 2 the checker could not make sense of the log, so even a repair run must not
  // write to it.
  if (d.Exit == ExitCouldNotCheckCode) {
    EXPECT_FALSE(dataChanged || memoChanged) << repaired;
  }
  // Going from 1 to 0 has to come from a real change on disk, and the report must include a second
  // check made after it.
  if (d.ExitAfterRepair == 0 && d.Exit == 1) {
    EXPECT_TRUE(dataChanged || memoChanged);
    EXPECT_NE(repaired.find("--- after the repair:"), std::string::npos);
  }
}

// Range leaves out its end value, so the indexes run from 0 to the last row.
INSTANTIATE_TEST_SUITE_P(Damages, DamageTest, ::testing::Range<size_t>(0, Damages().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "next free block 0" becomes next_free_block_0. Two row names that
                           // differ only in other characters would collide.
                           std::string name;
                           // The cast matters because isalnum is undefined for negative char
                           // values.
                           for (char c : std::string(Damages()[info.param].Name))
                             name += std::isalnum(uint8_t(c)) ? c : '_';
                           return name;
                         });

// A header the engine or the records do not bear out (a wrong header length, a record
// length of 65535): vorcheck --repair and vorpack both leave the files byte for byte.
TEST(HeaderDamage, NeitherRepairNorPackChangesAByte) {
  const std::function<void(const TempDir&)> damages[] = {
      [](const TempDir& t) { SetLe16(Dbf(t), 8, 100); },
      [](const TempDir& t) { SetLe16(Dbf(t), 10, 65535); },
  };
  for (const auto& damage : damages) {
    TempDir t;
    MakeLog(t);
    damage(t);
    // Saved after the damage: both programs must leave the damaged bytes as they are, not restore
    // the sound ones.
    const std::string data = ReadBytes(Dbf(t)), memo = ReadBytes(Dbt(t));
    std::string out;
    EXPECT_EQ(checker::RunCheck(t.Path.string(), true, out), checker::ExitCouldNotCheck) << out;
    EXPECT_NE(out.find("the header is damaged"), std::string::npos) << out;
    EXPECT_EQ(out.find("repaired "), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(t.File("VRN5.DBF.before-repair")));
    std::string packed;
    // RunProgram passes its text to a shell, so the cd takes effect and vorpack finds the log in
    // its current folder. Exit code 1 is its refusal.
    EXPECT_EQ(RunProgram("cd " + t.Path.string() + " && " VOR_VORPACK, "", packed), 1) << packed;
    EXPECT_EQ(ReadBytes(Dbf(t)), data);
    EXPECT_EQ(ReadBytes(Dbt(t)), memo);
  }
}

// Repeats a 33-byte line until the text is long enough and cuts it to the exact length. For 8191
// that is 249 lines, 8217 bytes, cut back by 26.
std::string MemoText(size_t length) {
  std::string text;
  while (text.size() < length) text += "Long memo line of another tool.\r\n";
  text.resize(length);
  return text;
}

// Writes text and its two end marks at the end of VRN5.DBT in blocks of its own, points
// record n at it and moves the next free block past it.
void AppendMemo(const TempDir& t, int n, const std::string& text) {
  std::string b = ReadBytes(Dbt(t));
  // Rounds up to whole blocks: 5632 bytes stay 5632, 5633 become 6144. The memo must start on a
  // block edge because a reference holds a block number, not a byte offset.
  b.resize((b.size() + 511) / 512 * 512, '\0');
  // Read before the text is added, while the file's size in blocks is still the number of the new
  // memo's first block.
  const std::string block = std::to_string(b.size() / 512);
  b += text + "\x1A\x1A";
  // Pads the last block too. A memo of 8191 bytes with its two end marks is 8193 bytes and so
  // takes 17 blocks.
  b.resize((b.size() + 511) / 512 * 512, '\0');
  const uint32_t next = uint32_t(b.size() / 512);
  // The next free block is stored in the first four bytes of the memo file, lowest byte first.
  for (int i = 0; i < 4; ++i) b[size_t(i)] = char(next >> (8 * i));
  WriteBytes(Dbt(t), b);
  // The reference must be exactly 10 characters, so block 11 is written as eight blanks and 11. A
  // shorter text would shift all the bytes behind it in the table.
  SetMemoRef(t, n, std::string(10 - block.size(), ' ') + block);
}

// Memos other dBASE tools write longer than vorlan shows, ended by their end mark, are
// sound: a note each, a clean result; one of 3 MiB reaches across the check's reads, and
// the memo file's copy (made by a repair) is whole.
TEST(LongMemos, AreNotedAndTheLogChecksClean) {
  TempDir t;
  MakeLog(t);
  const size_t lengths[] = {8191, 8192, 8193, 9000, 20000, size_t(3) << 20};
  // Length i goes to record i + 2, so record 2 gets 8191 bytes and record 7 gets the 3 MiB memo.
  for (size_t i = 0; i < std::size(lengths); ++i) AppendMemo(t, int(i) + 2, MemoText(lengths[i]));
  SetByte(Dbf(t), RecordAt(4), '*');  // a deleted record keeps its memo until a pack
  std::string out;
  EXPECT_EQ(checker::RunCheck(t.Path.string(), false, out), checker::ExitClean) << out;
  EXPECT_EQ(out.find("record 2:"), std::string::npos) << out;  // 8,191 bytes: vorlan shows it all
  // Starts at 1 because the 8191-byte memo at index 0 gets no note; the other five do.
  for (size_t i = 1; i < std::size(lengths); ++i) {
    const std::string text = "note     record " + std::to_string(i + 2) + ": memo at block ";
    const size_t at = out.find(text);
    // Must stop the test on failure, since the position found is where the next search starts.
    ASSERT_NE(at, std::string::npos) << text << "\n" << out;
    EXPECT_NE(out.find("is " + std::to_string(lengths[i]) + " bytes long; vorlan shows its first "
                       "8191 bytes", at), std::string::npos) << out;
  }
  EXPECT_NE(out.find("5 longer than the 8191 bytes vorlan shows"), std::string::npos) << out;
  EXPECT_EQ(out.find("PROBLEM"), std::string::npos) << out;

  SetLe32(Dbt(t), 0, 3);  // the next free block inside the memos in use
  // Read after the header was damaged, because the backup has to hold that state.
  const std::string memo = ReadBytes(Dbt(t));
  std::string repaired;
  EXPECT_EQ(checker::RunCheck(t.Path.string(), true, repaired), checker::ExitClean) << repaired;
  EXPECT_EQ(ReadBytes(t.File("VRN5.DBT.before-repair")), memo);
  // AppendMemo left the file in whole blocks, so its size divided by 512 is the first block past
  // the memos, which the repair must put back in the header.
  EXPECT_EQ(testfiles::Le32At(ReadBytes(Dbt(t)), 0), uint32_t(memo.size() / 512));
}

// A log damaged record by record lists the first lines of a kind and counts the rest.
TEST(Report, ListsTheFirstRecordLinesAndCountsTheRest) {
  TempDir t;
  MakeLog(t, 150);
  std::string b = ReadBytes(Dbf(t));
  // Gives each record a delete flag that is neither a blank nor a star. The edit is made in
  // memory, as SetByte would read and write the whole file 150 times.
  for (int n = 1; n <= 150; ++n) b[RecordAt(n)] = 'A';
  WriteBytes(Dbf(t), b);
  std::string out;
  EXPECT_EQ(checker::RunCheck(t.Path.string(), false, out), checker::ExitProblems);
  size_t listed = 0;
  // Moving on by one character keeps the search from finding the same line again.
  for (size_t at = out.find("PROBLEM  record "); at != std::string::npos;
       at = out.find("PROBLEM  record ", at + 1))
    ++listed;
  EXPECT_EQ(listed, 100u) << out;
  EXPECT_NE(out.find("50 more line(s) about single records left out"), std::string::npos) << out;
  // The total counts all 150 problems, the 100 listed and the 50 left out, so shortening the list
  // does not hide how bad the damage is.
  EXPECT_NE(out.find("result: 150 problem(s) found"), std::string::npos) << out;
}

// Hands the folder and the expected number of records to a Python script and goes by its exit code
// alone; 0 means the log was read as expected.
bool PeersRead(const TempDir& t, int count) {
  const std::string cmd = std::string(VOR_PEER_PYTHON) + " " VOR_CHECK_TEST_DIR "/peer_read.py " +
                          t.Path.string() + " " + std::to_string(count);
  return std::system(cmd.c_str()) == 0;
}

// The damages real tools leave most: after --repair, both peer readers read the log,
// and so does a second repair find nothing to do.
TEST(Repair, LeavesALogEveryReaderReads) {
  struct Case {
    std::function<void(const TempDir&)> Make;
    // Records the peer readers must find after the repair.
    int Count;
  };
  const Case cases[] = {
      {[](const TempDir& t) { SetLe32(Dbf(t), 4, 13); }, 10},
      {[](const TempDir& t) { SetLe32(Dbf(t), 4, 7); }, 10},
      {[](const TempDir& t) {
         std::string b = ReadBytes(Dbf(t));
         // Leaves 17 bytes of record 10, so nine records remain. The memo header is damaged as
         // well, which makes one repair run mend both files.
         b.resize(RecordAt(10) + 17);
         WriteBytes(Dbf(t), b);
         SetLe32(Dbt(t), 0, 3);
       },
       9},
  };
  for (const Case& c : cases) {
    TempDir t;
    MakeLog(t);
    c.Make(t);
    std::string out;
    EXPECT_EQ(checker::RunCheck(t.Path.string(), true, out), 0) << out;
    EXPECT_TRUE(PeersRead(t, c.Count)) << out;
    std::string again;
    // The second run must end clean and claim no repair, which shows that the first one left
    // nothing half done.
    EXPECT_EQ(checker::RunCheck(t.Path.string(), true, again), 0) << again;
    EXPECT_EQ(again.find("repaired "), std::string::npos) << again;
  }
}

TEST(Repair, KeepsEveryEarlierCopy) {
  TempDir t;
  MakeLog(t);
  const std::string good = ReadBytes(Dbf(t));
  // The first repair brings the count back to 10, so the second damage starts from a sound log and
  // needs a copy of its own.
  for (uint32_t bad : {20u, 30u}) {
    SetLe32(Dbf(t), 4, bad);
    std::string out;
    EXPECT_EQ(checker::RunCheck(t.Path.string(), true, out), 0) << out;
  }
  // The plain name keeps the first damaged state, with its count of 20; the later copy gets a
  // number instead of replacing it.
  EXPECT_EQ(testfiles::Le32At(ReadBytes(t.File("VRN5.DBF.before-repair")), 4), 20u);
  EXPECT_EQ(testfiles::Le32At(ReadBytes(t.File("VRN5.DBF.before-repair.1")), 4), 30u);
  EXPECT_EQ(ReadBytes(Dbf(t)), good);
}

// While vorlan has the log (the shared in-use lock), vorcheck refuses and changes nothing.
TEST(InUse, RefusesWhileTheLogIsOpen) {
  TempDir t;
  MakeLog(t);
  // This damage is one a repair would mend, so unchanged bytes at the end show a refusal and not
  // merely a lack of work.
  SetLe32(Dbf(t), 4, 12);
  const std::string before = ReadBytes(Dbf(t));
  engine::LogGuard vorlan;
  ASSERT_EQ(engine::AnnounceLogInUse(Dbf(t), vorlan), 0);
  if (!vorlan.File.IsOpen()) GTEST_SKIP() << "this build's in-use lock holds nothing yet";
  std::string out;
  const int code = checker::RunCheck(t.Path.string(), true, out);
  // The result is stored first and the lock released before anything is compared, so a failed
  // expectation does not leave the log held.
  engine::ReleaseLogGuard(vorlan);
  EXPECT_EQ(code, checker::ExitCouldNotCheck) << out;
  EXPECT_NE(out.find("the log is in use"), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(Dbf(t)), before);
}

TEST(LockTest, LocksHoldBetweenTwoProcessesOnALocalFolder) {
  TempDir t;
  std::string out;
  EXPECT_EQ(checker::RunLockTest(t.Path.string(), t.Path.string(), out), 0) << out;
  EXPECT_NE(out.find("refused the locked region"), std::string::npos) << out;
  // The lock test works on a file of its own, which must be gone when it ends.
  EXPECT_FALSE(std::filesystem::exists(t.File("VRN5LOCK.TST")));
  std::string missing;
  // A second folder that does not exist gives 2, the code for a test that could not be made.
  EXPECT_EQ(checker::RunLockTest(t.Path.string(), t.File("nowhere"), missing), 2) << missing;
}

// The output is added to out, not put in its place, so callers clear the string between runs.
int RunVorcheck(const std::string& args, std::string& out) {
  return RunProgram(VOR_VORCHECK, args, out);
}

// --help and --version answer on standard output with exit code 0, before anything else
// (vorlan needs no terminal and no configuration for them).
TEST(Program, HelpAndVersionOfEveryProgram) {
  struct Case {
    const char* Program;
    const char* Name;
    const char* Screens;  // beside the release: the version text the screens show
  };
  for (const Case& c : {Case{VOR_VORLAN, "vorlan", " (screens: ver 1.08)"},
                        Case{VOR_VORNEWLOG, "vornewlog", ""}, Case{VOR_VORCHECK, "vorcheck", ""}}) {
    // Fresh strings for each program, because RunProgram appends to what it is given.
    std::string version, help;
    EXPECT_EQ(RunProgram(c.Program, "--version", version), 0) << c.Name;
    EXPECT_EQ(version, std::string(c.Name) + " " VOR_VERSION + c.Screens + "\n");
    EXPECT_EQ(RunProgram(c.Program, "--help", help), 0) << c.Name;
    // Searching backwards from position 0 can match only at the start, so the usage line has to
    // come first in the output.
    EXPECT_EQ(help.rfind(std::string("usage: ") + c.Name, 0), 0u) << help;
  }
}

TEST(Program, ArgumentsAndExitCodes) {
  TempDir t;
  MakeLog(t);
  std::string out;
  EXPECT_EQ(RunVorcheck("--version", out), 0);
  EXPECT_EQ(out.rfind("vorcheck ", 0), 0u) << out;
  out.clear();
  EXPECT_EQ(RunVorcheck("--help", out), 0);
  EXPECT_NE(out.find("usage: vorcheck"), std::string::npos);
  out.clear();
  // An unknown option ends with 2, so a caller can tell it from a log with problems, which gives
  // 1.
  EXPECT_EQ(RunVorcheck("--frobnicate", out), 2) << out;
  // Run in the log's folder, as vorcheck is meant to be.
  const std::string in = "cd " + t.Path.string() + " && " + VOR_VORCHECK;
  const std::string cmd = in + " >/dev/null";
  // std::system returns a wait status, so WEXITSTATUS is needed to get at the exit code itself.
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
  // One more than the ten records present: the check now gives 1, the repair 0, and the check
  // after it 0 again.
  SetLe32(Dbf(t), 4, 11);
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
  const std::string repair = in + " --repair >/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(repair.c_str())), 0);
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
}

}  // namespace
