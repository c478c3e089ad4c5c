// The text export: the prompts, the start number, the file's content against RecordBlock,
// the notice that tells how many records went in, replacing an earlier export (its mode
// kept, a link refused), records that cannot be read, and the failures (no write right, a
// folder in the way, a full disk, a failing sync, a scan that stops) that must never
// leave a cut DATALOG.TXT nor lose the old one.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vorlan/export.h"
#include "vorlan/main_menu.h"
#include "vorlan/main_screen.h"
#include "vorlan/record_print.h"
#include "engine/db_errors.h"
#include "engine/dbt_file.h"
#include "engine/file_faults.h"
#include "engine/region_lock.h"
#include "screen/keys.h"
#include "tests/vorlan/browse/browse_fixture.h"
#include "tests/vorlan/print/print_fixture.h"

namespace {

namespace fs = std::filesystem;
using printtest::EntryRig;
using printtest::RigOptions;
using printtest::SplitCrLf;
using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

// A tmpfs mounted for one test, unmounted however the test ends.
struct Mounted {
  std::string Where;
  bool Ok = false;
  Mounted(const fs::path& where, unsigned long flags, const char* options) : Where(where) {
    Ok = ::mount("tmpfs", Where.c_str(), "tmpfs", flags, options) == 0;
  }
  ~Mounted() {
    if (Ok) ::umount(Where.c_str());
  }
};

// Runs the test inside its own folder: the export is made in the current directory.
struct InFolder {
  fs::path Saved = fs::current_path();
  explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(Saved); }
};

struct ExportCase : ::testing::Test {
  TempDir Work;  // the current directory while the export runs
  std::unique_ptr<EntryRig> Rig;
  std::unique_ptr<InFolder> Here;
  void SetUp() override { Start(RigOptions{}); }
  void Start(RigOptions o) {
    Here.reset();
    Rig = std::make_unique<EntryRig>(o);
    Rig->WatchNotices();
    Here = std::make_unique<InFolder>(Work.Path);
  }
  // count records "rec1".."recN" with memos "memo of recN".
  void Seed(int count) {
    for (int i = 1; i <= count; ++i) Rig->Seed("rec" + std::to_string(i), "memo of rec" + std::to_string(i));
  }
  void Delete(int32_t n) {
    Rig->Db.CurrentRecNo = n;
    ASSERT_EQ(door::ReadRecord(Rig->Db, Rig->Kit), 0);  // a delete marks the record read
    ASSERT_EQ(door::DeleteRecord(Rig->Db, Rig->Kit), 0);
  }
  // T answered Y, then the start field: its "1" erased when start is given; then keys
  // for a start asked again.
  void Prompt(const char* start = nullptr, std::initializer_list<uint16_t> then = {}) {
    Rig->Type("Y");
    if (start) {
      Rig->Keys({vor::KeyBackspace});
      Rig->Type(start);
    }
    Rig->Keys({vor::KeyEnter});
    Rig->Keys(then);
    door::ExportPrompt(Rig->S, Rig->Db, Rig->Kit);
  }
  // The log's data file cut after its first n records, its header's count left as it is.
  void CutAfter(int n) {
    const std::string dbf = Rig->Db.DataFileName;
    fs::resize_file(dbf, entrytest::Le16At(ReadBytes(dbf), 8) + n * door::kLogRecordLength + 100);
  }
  std::string File() const { return ReadBytes((Work.Path / "DATALOG.TXT").string()); }
  bool FileExists() const { return fs::exists(Work.Path / "DATALOG.TXT"); }
  // Record numbers in the file, from the blocks' first lines.
  std::vector<int> Numbers() const {
    std::vector<int> n;
    for (const std::string& l : SplitCrLf(File()))
      if (l.rfind("Record Number: ", 0) == 0) n.push_back(std::stoi(l.substr(15)));
    return n;
  }
  // What RecordBlock gives for record n, read now.
  std::string BlockOf(int32_t n) {
    Rig->Db.CurrentRecNo = n;
    EXPECT_EQ(door::ReadRecord(Rig->Db, Rig->Kit), 0);
    Rig->S.WorkingEntry = Rig->Db.LogEntry;
    std::string out;
    door::RecordBlock(Rig->S, Rig->Db, Rig->Kit, door::kExportSeparator, out);
    return out;
  }
  // Nothing but DATALOG.TXT (or nothing) is left in the folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Work.Path))
      if (e.path().filename() != "DATALOG.TXT") names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(ExportCase, EnterExportsEveryLiveRecordInOrderWithGapsForDeleted) {
  Seed(5);
  Delete(2);
  Delete(4);
  Prompt();
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 3, 5}));
  const std::string file = File();
  EXPECT_EQ(file, BlockOf(1) + BlockOf(3) + BlockOf(5));
  EXPECT_TRUE(Rig->WasShown("3 records written to DATALOG.TXT, returning..."));
  EXPECT_FALSE(Rig->WasShown("could not be read"));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ExportCase, TheStartNumber) {
  Seed(4);
  using vor::KeyBackspace, vor::KeyEnter, vor::KeyEscape;
  const struct {
    const char* typed;
    std::initializer_list<uint16_t> then;  // keys for the start asked again
    bool refused;                          // "not a number" told, the start asked again
    bool fileMade;
    std::vector<int> numbers;
  } cases[] = {
      {"0", {}, false, true, {1, 2, 3, 4}},     // 0 becomes 1
      {"3", {}, false, true, {3, 4}},           // the number given is the first written
      {"4", {}, false, true, {4}},
      {"5", {}, false, true, {}},               // beyond the last: an empty file
      {"-7", {}, false, true, {1, 2, 3, 4}},    // below 1: from 1, without an error box per number
      {"x", {KeyBackspace, '3', KeyEnter}, true, true, {3, 4}},  // asked again, then 3
      {"x", {KeyEscape}, true, false, {}},      // asked again, then Esc: no export
      {"", {KeyEscape}, true, false, {}},       // erased: no number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    fs::remove(Work.Path / "DATALOG.TXT");
    Rig->Shown.clear();
    Prompt(c.typed, c.then);
    EXPECT_EQ(Numbers(), c.numbers);
    EXPECT_EQ(FileExists(), c.fileMade);
    if (c.fileMade && c.numbers.empty()) {
      EXPECT_EQ(File(), "");
    }
    EXPECT_EQ(Rig->WasShown(std::string("Not a record number: \"") + c.typed + "\""), c.refused);
    const std::string told = std::to_string(c.numbers.size()) +
                             (c.numbers.size() == 1 ? " record" : " records") +
                             " written to DATALOG.TXT, returning...";
    EXPECT_EQ(Rig->WasShown(told), c.fileMade);
    EXPECT_EQ(Rig->At(10, 14, 50), door::MemoDivider().substr(13, 50));
  }
}

// The start field takes as many digits as the record count has, so any record can be the
// first (three characters would cut 1234 to 123).
TEST(ExportStart, TheFieldTakesAsManyDigitsAsTheRecordCount) {
  TempDir work;
  browsetest::BrowseRig rig(browsetest::NumberedRecords(1235));
  InFolder here(work.Path);
  rig->Type("Y");
  rig->Keys({vor::KeyBackspace});
  rig->Type("12345");  // one digit more than the field takes
  rig->Keys({vor::KeyEnter});
  door::ExportPrompt(rig->S, rig->Db, rig->Kit);
  std::vector<int> numbers;
  for (const std::string& l : SplitCrLf(ReadBytes((work.Path / "DATALOG.TXT").string())))
    if (l.rfind("Record Number: ", 0) == 0) numbers.push_back(std::stoi(l.substr(15)));
  EXPECT_EQ(numbers, (std::vector<int>{1234, 1235}));
}

TEST_F(ExportCase, ThreeLiveRecordsWithEmptyMemosGiveThirtyNineLines) {
  for (const char* fn16 : {"T", "F", " "}) printtest::SeedFull(*Rig, fn16, "");
  Prompt();
  const std::string file = File();
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(file.substr(file.size() - 4), "\r\n\r\n");
  const std::vector<std::string> lines = SplitCrLf(file);
  ASSERT_EQ(lines.size(), 39u);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(lines[b * 13 + 9], std::string(65, '-'));
    EXPECT_EQ(lines[b * 13 + 8].substr(lines[b * 13 + 8].size() - 3), b == 0 ? "YES" : "NO ");
    for (int i = 10; i < 13; ++i) EXPECT_EQ(lines[b * 13 + i], "");
  }
}

TEST_F(ExportCase, ASecondExportReplacesTheFirstAndTheLastRecordStaysInTheLayer) {
  Seed(3);
  Prompt();
  const std::string first = File();
  Rig->Seed("rec4", "memo of rec4");
  Delete(4);
  Prompt("2");
  EXPECT_EQ(Numbers(), (std::vector<int>{2, 3}));
  EXPECT_NE(File(), first);
  // The last record exported, not the deleted one behind it.
  EXPECT_EQ(Rig->Db.CurrentRecNo, 3);
  EXPECT_EQ(entrytest::TrimBlanks(Rig->S.WorkingEntry[door::FN01]), "rec3");
  EXPECT_EQ(std::string(Rig->Db.MemoText.begin(), Rig->Db.MemoText.begin() + 12), "memo of rec3");
}

// The memo read-ahead lasts one export: a memo rewritten by another handle in between is
// in the next export as it is now.
TEST_F(ExportCase, AMemoRewrittenBetweenTwoExportsIsExportedFresh) {
  Seed(3);
  Prompt();
  ASSERT_NE(File().find("memo of rec2"), std::string::npos);
  Rig->Db.CurrentRecNo = 2;
  ASSERT_EQ(door::ReadRecord(Rig->Db, Rig->Kit), 0);
  engine::MemoPtr other;
  ASSERT_EQ(engine::OpenMemoFile(Rig->Db.MemoFileName, 1, other), 0);
  std::string text = "rewritten elsewhere";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  ASSERT_EQ(engine::RewriteMemo(other.get(), bytes, Rig->Db.LogEntry[door::MEMOFLD]), 0);
  Prompt();
  EXPECT_EQ(File().find("memo of rec2"), std::string::npos);
  EXPECT_NE(File().find("rewritten elsewhere"), std::string::npos);
  EXPECT_EQ(File(), BlockOf(1) + BlockOf(2) + BlockOf(3));
  EXPECT_TRUE(Rig->Db.Memo->Window.empty()) << "the window ends with the export";
}

// Record numbers past 32,767 are neither cut short nor wrapped.
TEST(ExportLarge, NumbersPastSixteenBits) {
  TempDir work;
  browsetest::BrowseRig rig(browsetest::NumberedRecords(40000, {32768, 39999}));
  InFolder here(work.Path);
  ASSERT_TRUE(door::ExportLog(rig->S, rig->Db, rig->Kit, 32760));
  std::vector<int> numbers;
  for (const std::string& l : SplitCrLf(ReadBytes((work.Path / "DATALOG.TXT").string())))
    if (l.rfind("Record Number: ", 0) == 0) numbers.push_back(std::stoi(l.substr(15)));
  ASSERT_EQ(numbers.size(), 40000u - 32760u + 1u - 2u);
  EXPECT_EQ(numbers.front(), 32760);
  EXPECT_EQ(numbers[7], 32767);
  EXPECT_EQ(numbers[8], 32769);
  EXPECT_EQ(numbers.back(), 40000);
  EXPECT_EQ(rig->Db.CurrentRecNo, 40000);
  EXPECT_EQ(entrytest::TrimBlanks(rig->S.WorkingEntry[door::FN01]), "R40000");
}

// Shared use reads the memos of a run of records under one memo-lock hold: the file is
// byte for byte the one a single user writes, across several holds, and no lock or
// read-ahead window is left behind (another process may take the memo lock at once).
TEST(ExportShared, MemoHoldsGiveTheSameFileAndLeaveNoLock) {
  auto records = browsetest::NumberedRecords(2100, {5, 1024, 1025});
  for (size_t i = 0; i < records.size(); ++i)
    records[i].Memo = "memo " + std::to_string(i + 1) + "\r\n" + std::string(i % 90, 'm');
  std::string files[2];
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "alone");
    TempDir work;
    browsetest::BrowseRig rig(records, shared);
    InFolder here(work.Path);
    ASSERT_TRUE(door::ExportLog(rig->S, rig->Db, rig->Kit, 1));
    files[shared] = ReadBytes((work.Path / "DATALOG.TXT").string());
    EXPECT_FALSE(rig->Db.MemoHeld);
    EXPECT_TRUE(rig->Db.Memo->Window.empty());
    const pid_t child = fork();
    if (child == 0) {
      engine::MemoPtr other;
      if (engine::OpenMemoFile(rig->Db.MemoFileName, 1, other) != 0) _exit(2);
      _exit(engine::LockMemoFile(other.get(), engine::LockProbe) == engine::ErrRegionFree ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the memo lock is still held";
  }
  EXPECT_EQ(files[1], files[0]);
  EXPECT_NE(files[0].find("memo 2100"), std::string::npos);
}

TEST_F(ExportCase, AnsweringNoOrDoorModeMakesNoFile) {
  Seed(1);
  const std::string divider = door::MemoDivider().substr(13, 50);
  Rig->Type("N");
  door::ExportPrompt(Rig->S, Rig->Db, Rig->Kit);
  EXPECT_FALSE(FileExists());
  EXPECT_EQ(Rig->At(10, 14, 50), divider);

  Start(RigOptions{.Door = true});
  Seed(1);
  const std::string row10 = Rig->Row(10), row1 = Rig->Row(1);
  Rig->Type("Y");
  Rig->Keys({vor::KeyEnter});
  door::ExportPrompt(Rig->S, Rig->Db, Rig->Kit);
  EXPECT_FALSE(FileExists());
  EXPECT_EQ(Rig->Row(10), row10);
  EXPECT_EQ(Rig->Row(1), row1);
}

TEST_F(ExportCase, TheMainMenuRunsItOnT) {
  Seed(2);
  Rig->Type("tY");
  Rig->Keys({vor::KeyEnter, vor::KeyEscape});
  door::MainMenuLoop(Rig->S, Rig->Db, Rig->Kit);
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
}

// ---- Failures: a notice naming the file and the reason; the old export kept whole ----

TEST_F(ExportCase, AFolderInTheWayIsReportedAndLeftAlone) {
  Seed(2);
  fs::create_directory(Work.Path / "DATALOG.TXT");
  Prompt();
  EXPECT_TRUE(fs::is_directory(Work.Path / "DATALOG.TXT"));
  EXPECT_TRUE(Rig->WasShown("DATALOG.TXT not written: Is a directory"));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_NE(Rig->Db.DbError, 0);
}

TEST_F(ExportCase, ANoWriteRightFolderIsReported) {
  Seed(2);
  // Root writes into any folder whatever its mode bits: a read-only mount stands in.
  TempDir mountPoint;
  const bool root = geteuid() == 0;
  Mounted readOnly(mountPoint.Path, MS_RDONLY, "size=64k");
  if (root && !readOnly.Ok) GTEST_SKIP() << "root, and no read-only folder can be had";
  if (!readOnly.Ok) fs::permissions(mountPoint.Path, fs::perms::owner_read | fs::perms::owner_exec);
  {
    InFolder there(mountPoint.Path);
    Prompt();
  }
  EXPECT_TRUE(Rig->WasShown("DATALOG.TXT not written: "));
  EXPECT_TRUE(Rig->WasShown(readOnly.Ok ? "Read-only file system" : "Permission denied"));
  EXPECT_TRUE(fs::is_empty(mountPoint.Path));
}

TEST_F(ExportCase, AFullDiskOrFailingSyncKeepsThePreviousExport) {
  Seed(3);
  Prompt();
  const std::string previous = File();
  ASSERT_FALSE(previous.empty());
  const struct {
    const char* name;
    engine::FaultPlan::Kind kind;
    int err;
    const char* reason;
  } cases[] = {
      {"full disk", engine::FaultPlan::Write, ENOSPC, "No space left on device"},
      {"sync fails", engine::FaultPlan::Sync, EIO, "Input/output error"},
      {"rename fails", engine::FaultPlan::Rename, EACCES, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig->Shown.clear();
    engine::FaultPlan plan;
    plan.FailAt[c.kind] = 1;
    plan.Sticky = true;
    plan.Errno = c.err;
    {
      engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
      Prompt("2");
    }
    EXPECT_TRUE(Rig->WasShown(std::string("DATALOG.TXT not written: ") + c.reason));
    EXPECT_EQ(File(), previous);
    EXPECT_TRUE(Leftovers().empty());
  }
}

// Records that cannot be read (a log whose header counts more records than its file holds,
// every read failing) are passed: the file holds every record that can be read and the
// notice says how many could not be, alone and shared.
TEST_F(ExportCase, RecordsThatCannotBeReadArePassedAndCounted) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "alone");
    Start(RigOptions{.Shared = shared});
    Seed(5);
    Delete(2);
    CutAfter(3);
    Prompt();
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3}));
    EXPECT_TRUE(Rig->WasShown(" - Can`t Get the Record!"));
    EXPECT_TRUE(Rig->WasShown("2 records written to DATALOG.TXT, 2 could not be read, returning..."));
    EXPECT_TRUE(Leftovers().empty());
  }
  // Every read failing: an empty file, and the notice says why it is empty.
  engine::FaultPlan plan;
  plan.FailAt[engine::FaultPlan::Read] = 1;
  plan.Sticky = true;
  Rig->Shown.clear();
  {
    engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
    Prompt();
  }
  EXPECT_EQ(File(), "");
  EXPECT_TRUE(Rig->WasShown("0 records written to DATALOG.TXT, 5 could not be read"));
}

// A scan that stops for another reason than a record (here the table lock cannot be
// taken) makes no file: the old export stays and the notice says why.
TEST_F(ExportCase, AScanThatStopsKeepsThePreviousExport) {
  Start(RigOptions{.Shared = true});
  Seed(3);
  Prompt();
  const std::string previous = File();
  engine::FaultPlan plan;
  plan.FailAt[engine::FaultPlan::Lock] = 1;
  plan.Sticky = true;
  plan.Errno = EIO;
  Rig->Shown.clear();
  {
    engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
    Prompt();
  }
  EXPECT_TRUE(Rig->WasShown("DATALOG.TXT not written: "));
  EXPECT_FALSE(Rig->WasShown("records written"));
  EXPECT_EQ(File(), previous);
  EXPECT_TRUE(Leftovers().empty());
}

// An earlier export that is a symbolic link is refused and left as it is (the file it
// points at untouched, nothing made beside it); one that is a regular file is replaced by
// a file of its mode, read-only or private.
TEST_F(ExportCase, AnEarlierExportsLinkIsRefusedAndItsModeKept) {
  Seed(2);
  TempDir elsewhere;
  const std::string target = (elsewhere.Path / "datalog.txt").string();
  WriteBytes(target, "old export");
  for (const std::string& pointsAt : {target, (elsewhere.Path / "missing").string()}) {
    SCOPED_TRACE(pointsAt);
    fs::create_symlink(pointsAt, Work.Path / "DATALOG.TXT");
    Rig->Shown.clear();
    Prompt();
    EXPECT_TRUE(Rig->WasShown("DATALOG.TXT not written: it is a symbolic link"));
    EXPECT_TRUE(fs::is_symlink(Work.Path / "DATALOG.TXT"));
    EXPECT_EQ(ReadBytes(target), "old export");
    EXPECT_FALSE(fs::exists(elsewhere.Path / "missing"));
    EXPECT_TRUE(Leftovers().empty());
    fs::remove(Work.Path / "DATALOG.TXT");
  }
  for (fs::perms mode : {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                         fs::perms::owner_read | fs::perms::owner_write}) {
    WriteBytes((Work.Path / "DATALOG.TXT").string(), "old");
    fs::permissions(Work.Path / "DATALOG.TXT", mode);
    Prompt();
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(fs::status(Work.Path / "DATALOG.TXT").permissions(), mode);
    fs::remove(Work.Path / "DATALOG.TXT");
  }
}

TEST_F(ExportCase, ASmallDiskThatFillsUp) {
  TempDir mountPoint;
  Mounted small(mountPoint.Path, 0, "size=16k");
  if (!small.Ok) GTEST_SKIP() << "no small tmpfs can be mounted here";
  for (int i = 0; i < 30; ++i) Rig->Seed("rec", std::string(1500, 'm'));
  {
    InFolder there(mountPoint.Path);
    Prompt();
  }
  EXPECT_TRUE(Rig->WasShown("DATALOG.TXT not written: No space left on device"));
  EXPECT_TRUE(fs::is_empty(mountPoint.Path));  // no cut file, no temporary one
}

}  // namespace
