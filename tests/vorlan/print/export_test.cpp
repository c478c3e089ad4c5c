// The text export: the prompts, the start number, the file's content against RecordBlock,
// replacing an earlier export, and the failures (no write right, a folder in the way, a
// full disk, a failing sync) that must never leave a cut DATALOG.TXT nor lose the old one.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "vorlan/export.h"
#include "vorlan/main_menu.h"
#include "vorlan/main_screen.h"
#include "vorlan/record_print.h"
#include "engine/file_faults.h"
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
  // T answered Y, then the start field: its "1" erased when start is given.
  void Prompt(const char* start = nullptr) {
    Rig->Type("Y");
    if (start) {
      Rig->Keys({vor::KeyBackspace});
      Rig->Type(start);
    }
    Rig->Keys({vor::KeyEnter});
    door::ExportPrompt(Rig->S, Rig->Db, Rig->Kit);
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
  EXPECT_TRUE(Rig->Shown.empty());  // nothing tells that it is complete
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ExportCase, TheStartNumber) {
  Seed(4);
  const struct {
    const char* typed;
    bool fileMade;
    std::vector<int> numbers;
  } cases[] = {
      {"0", true, {1, 2, 3, 4}},     // 0 becomes 1
      {"3", true, {3, 4}},           // the number given is the first written
      {"4", true, {4}},
      {"5", false, {}},              // beyond the last: an empty file
      {"-7", true, {1, 2, 3, 4}},    // below 1: from 1, without an error box per number
      {"x", false, {}},              // not a number: no export, no file
      {"", false, {}},               // erased: no number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    fs::remove(Work.Path / "DATALOG.TXT");
    Prompt(c.typed);
    EXPECT_EQ(Numbers(), c.numbers);
    const bool emptyFileWanted = std::string(c.typed) == "5";
    EXPECT_EQ(FileExists(), c.fileMade || emptyFileWanted);
    if (emptyFileWanted) {
      EXPECT_EQ(File(), "");
    }
    EXPECT_TRUE(Rig->Shown.empty());
  }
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

TEST_F(ExportCase, ARecordThatCannotBeReadEndsTheExportWithoutAFile) {
  Seed(3);
  Prompt();
  const std::string previous = File();
  engine::FaultPlan plan;
  plan.FailAt[engine::FaultPlan::Read] = 1;
  plan.Sticky = true;
  {
    engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
    Prompt();
  }
  EXPECT_TRUE(Rig->WasShown(" - Can`t Get the Record!"));
  EXPECT_TRUE(Rig->WasShown("DATALOG.TXT not written: a record could not be read"));
  EXPECT_EQ(File(), previous);
  EXPECT_TRUE(Leftovers().empty());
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
