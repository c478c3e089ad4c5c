// The program database layer on real files, single-user and shared: append, read,
// re-read, save, refused save, delete, refresh, the locks and their order, durability,
// failures, and two processes appending at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <climits>
#include <cstdio>
#include <set>

#include "db/db_layer.h"
#include "vorlan/record_display.h"
#include "tests/vorlan/door_fixture.h"
#include "tests/engine/engine_fixture.h"
#include "screen/text_ops.h"
#include "engine/file_faults.h"
#include "engine/file_seam.h"
#include "engine/region_lock.h"

using namespace door;
using doortest::LayerFixture;
using doortest::TempDir;

namespace {

std::string Padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// What the file seam saw: one line per lock, unlock, record write, read or sync, naming
// the file by its extension.
struct SeamLog {
  std::vector<std::string> Events;
  static std::string Which(int fd) {
    char link[64], target[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    const std::string path = n > 0 ? std::string(target, size_t(n)) : "?";
    return path.ends_with(".DBT") ? "DBT" : path.ends_with(".DBF") ? "DBF" : "other";
  }
  engine::FileSeam Seam() {
    engine::FileSeam base = engine::RealFileSeam();
    engine::FileSeam s = base;
    s.Lock = [this, base](int fd, int cmd, struct flock* l) {
      Events.push_back(Which(fd) + (l->l_type == F_UNLCK ? " unlock" : " lock"));
      return base.Lock(fd, cmd, l);
    };
    s.PWrite = [this, base](int fd, const void* b, size_t n, off_t off) {
      Events.push_back(Which(fd) + " write " + std::to_string(off));
      return base.PWrite(fd, b, n, off);
    };
    s.PRead = [this, base](int fd, void* b, size_t n, off_t off) {
      Events.push_back(Which(fd) + " read " + std::to_string(off));
      return base.PRead(fd, b, n, off);
    };
    s.DataSync = [this, base](int fd) {
      Events.push_back(Which(fd) + " sync");
      return base.DataSync(fd);
    };
    return s;
  }
  int Find(const std::string& e, int from = 0) const {
    for (size_t i = size_t(from); i < Events.size(); ++i)
      if (Events[i] == e) return int(i);
    return -1;
  }
  int Count(const std::string& prefix) const {
    return int(std::count_if(Events.begin(), Events.end(),
                             [&](const std::string& e) { return e.starts_with(prefix); }));
  }
};

// Offset of record n in a file made by the empty-log tool (23 descriptors).
constexpr int kHeaderLength = 32 + 23 * 32 + 1;  // header, descriptors, terminator
std::string RecordOffset(int n) { return std::to_string(kHeaderLength + (n - 1) * kLogRecordLength); }

}  // namespace

class LayerModes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { doortest::MakeEmptyLog(dir); }
  TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Layer, LayerModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "SingleUser"; });

TEST_P(LayerModes, AppendReadAndCounters) {
  LayerFixture f(dir, GetParam());
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("alpha", "line one\r\nline two"), 0);
  EXPECT_EQ(f.db.CurrentRecNo, 1);
  EXPECT_EQ(f.db.LogEntry[MEMOFLD], "         1");
  ASSERT_EQ(f.Append("beta"), 0);  // an empty memo still takes a block of its own
  EXPECT_EQ(f.db.CurrentRecNo, 2);
  EXPECT_EQ(f.db.MemoRef, "         2");
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 2u);

  f.db.LogEntry.Clear();
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.RecordStatus, 0);
  EXPECT_EQ(f.db.LogEntry[FN01], Padded("alpha", 22));  // the full field width
  EXPECT_EQ(f.db.LogEntry[STARTDATE], "03/14/91");
  EXPECT_EQ(f.db.LogEntry[FN17], std::string(40, ' '));
  EXPECT_EQ(f.db.SavedRecord, f.db.RecordBuffer);
  EXPECT_EQ(vor::TextAt(f.kit, 1, 3, 13), "TotalRec#   2");
  EXPECT_EQ(vor::TextAt(f.kit, 1, 67, 12), "ReadRec#   1");

  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  EXPECT_EQ(f.Memo(), "line one\r\nline two");
  EXPECT_FALSE(f.db.DbBusy);
  EXPECT_EQ(CloseDatabase(f.db, f.kit), 0);
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 2u);
}

TEST_P(LayerModes, SaveRewritesInPlaceOrInNewBlocks) {
  LayerFixture f(dir, GetParam());
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("one", "first memo"), 0);
  ASSERT_EQ(f.Append("two", "second memo"), 0);

  // Unchanged block count: the memo goes back into its own block, MEMOFLD stays.
  ASSERT_EQ(f.Read(1), 0);
  f.db.LogEntry.Set(FN02, "edited");
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
  f.SetMemo("short");
  f.db.MemoChanged = false;
  ASSERT_EQ(SaveEntry(f.db, f.kit), 0);
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.LogEntry[FN02], Padded("edited", 12));
  EXPECT_EQ(f.db.LogEntry[MEMOFLD], "         1");
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  EXPECT_EQ(f.Memo(), "short");

  // A memo that needs more blocks: new blocks at the end, MEMOFLD changes.
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
  f.SetMemo(std::string(600, 'm'));
  f.db.MemoChanged = true;
  ASSERT_EQ(SaveEntry(f.db, f.kit), 0);
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.LogEntry[MEMOFLD], "         3");
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  EXPECT_EQ(f.Memo(), std::string(600, 'm'));
  ASSERT_EQ(f.Read(2), 0);  // the neighbour is untouched
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  EXPECT_EQ(f.Memo(), "second memo");
}

TEST_P(LayerModes, SaveRefusedWhenAnotherUserChangedOrDeletedTheRecord) {
  for (bool deleteIt : {false, true}) {
    TempDir d;
    doortest::MakeEmptyLog(d);
    LayerFixture me(d, GetParam()), other(d, GetParam());
    ASSERT_EQ(OpenDatabase(me.db, me.kit), 0);
    ASSERT_EQ(me.Append("mine", "memo"), 0);
    ASSERT_EQ(me.Read(1), 0);
    ASSERT_EQ(OpenDatabase(other.db, other.kit), 0);

    ASSERT_EQ(other.Read(1), 0);
    if (deleteIt) {
      ASSERT_EQ(DeleteRecord(other.db, other.kit), 0);
    } else {
      other.db.LogEntry.Set(FN04, "theirs");
      other.db.MemoRef = other.db.LogEntry[MEMOFLD];
      ASSERT_EQ(PutEntryToBuffer(other.db, other.kit), 0);
      other.SetMemo("memo");
      ASSERT_EQ(SaveEntry(other.db, other.kit), 0);
    }
    const std::string before = doortest::ReadBytes(d.File("VRN5.DBF"));

    me.db.LogEntry.Set(FN05, "overwrite?");
    me.db.MemoRef = me.db.LogEntry[MEMOFLD];
    ASSERT_EQ(PutEntryToBuffer(me.db, me.kit), 0);
    me.SetMemo("memo");
    EXPECT_EQ(SaveEntry(me.db, me.kit), 0);
    EXPECT_FALSE(me.db.RecordUnchanged);
    EXPECT_EQ(vor::TextAt(me.kit, 15, 27, 10), " Error #0.");
    EXPECT_EQ(vor::TextAt(me.kit, 17, 21, 48), " Values Not Saved! Someone Changed Your Record! ");
    EXPECT_EQ(doortest::ReadBytes(d.File("VRN5.DBF")), before) << "deleted " << deleteIt;
  }
}

TEST_P(LayerModes, DeleteMarksTheRecordAndReadSkipsIt) {
  LayerFixture f(dir, GetParam());
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("first"), 0);
  ASSERT_EQ(f.Append("second"), 0);
  ASSERT_EQ(f.Read(2), 0);
  f.db.CurrentRecNo = 1;
  ASSERT_EQ(DeleteRecord(f.db, f.kit), 0);
  EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF"))[kHeaderLength], '*');
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.RecordStatus, 1);
  EXPECT_EQ(f.db.LogEntry[FN01], Padded("second", 22));  // the previous record's values stay
}

TEST_P(LayerModes, ErrorBoxes) {
  LayerFixture f(dir, GetParam());
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("only", "its memo"), 0);
  f.db.HeaderAttr = 0x4E;
  const int bells = f.kit.test->bells;
  const int64_t t0 = vor::TestTime(f.kit)->monotonic;
  EXPECT_EQ(f.Read(5), engine::ErrRecordRange);
  EXPECT_EQ(vor::TextAt(f.kit, 13, 21, 22), " ERROR WITH DBF FILES ");
  EXPECT_EQ(vor::TextAt(f.kit, 15, 27, 12), " Error #502.");
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 24), " - Can`t Get the Record!");
  for (int col : {21, 42}) EXPECT_EQ(vor::AttrAt(f.kit, 13, col), 0x4E);
  EXPECT_EQ(vor::AttrAt(f.kit, 17, 21), 0x4E);
  EXPECT_EQ(f.kit.test->bells, bells + 1);
  EXPECT_EQ(vor::TestTime(f.kit)->monotonic - t0, 3000);

  // A memo that cannot be read leaves an empty text, not the memo read before.
  ASSERT_EQ(f.Read(1), 0);
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  f.db.MemoRef = "  garbage!";
  EXPECT_EQ(ReadMemo(f.db, f.kit), engine::ErrFieldNotFound);
  EXPECT_EQ(f.Memo(), "");
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 29), " - Can`t Get the Memo Field! ");

  // A blank reference or block 0 is "no memo" (other dBASE tools store it so): an empty
  // memo, no box.
  for (const char* ref : {"          ", "         0", "0000000000"}) {
    ASSERT_EQ(f.Read(1), 0);
    f.db.MemoRef = f.db.LogEntry[MEMOFLD];
    ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
    const int before = f.kit.test->bells;
    f.db.MemoRef = ref;
    EXPECT_EQ(ReadMemo(f.db, f.kit), 0) << '"' << ref << '"';
    EXPECT_EQ(f.Memo(), "") << '"' << ref << '"';
    EXPECT_FALSE(f.db.MemoUnread);
    EXPECT_EQ(f.kit.test->bells, before) << "no box for " << '"' << ref << '"';
  }
}

TEST(Layer, EachBoxBlanksWhatTheBoxBeforeLeft) {
  TempDir dir;
  LayerFixture f(dir, false);
  f.db.DbError = 555;
  ReportDbError(f.db, f.kit, " - Can`t Refresh the Database! ");
  f.db.DbError = 5;
  ReportDbError(f.db, f.kit, " Values Not Appended to DBT! ");
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 48), Padded(" Values Not Appended to DBT! ", 48));
  EXPECT_EQ(vor::TextAt(f.kit, 15, 27, 12), Padded(" Error #5.", 12));
}

TEST(Layer, OpenFailureLeavesNothingOpen) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  std::filesystem::remove(dir.File("VRN5.DBT"));
  LayerFixture f(dir, true);
  EXPECT_EQ(OpenDatabase(f.db, f.kit), engine::ErrFileNotFound);
  EXPECT_TRUE(f.db.OpenFailed);
  EXPECT_FALSE(f.db.Table);
  EXPECT_FALSE(f.db.Memo);
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 21), "Problem Opening DBF's");
  EXPECT_EQ(vor::TextAt(f.kit, 15, 27, 10), " Error #2.");
}

TEST(Layer, FilesFoundWithoutRegardToLetterCase) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);  // VRN5.DBF, VRN5.DBT; the program asks for Vrn5.DBF
  LayerFixture f(dir, false);
  f.db.DataFileName = dir.File("Vrn5.DBF");
  f.db.MemoFileName = dir.File("Vrn5.DBT");
  EXPECT_EQ(OpenDatabase(f.db, f.kit), 0);
}

TEST(Layer, RefreshSeesRecordsOfOtherUsers) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture me(dir, true), other(dir, true);
  ASSERT_EQ(OpenDatabase(me.db, me.kit), 0);
  ASSERT_EQ(OpenDatabase(other.db, other.kit), 0);
  ASSERT_EQ(other.Append("theirs"), 0);
  EXPECT_EQ(me.db.Table->RecCount, 0);
  ASSERT_EQ(RefreshDatabase(me.db, me.kit), 0);
  EXPECT_EQ(me.db.Table->RecCount, 1);
  EXPECT_EQ(me.Read(1), 0);
  EXPECT_EQ(me.db.LogEntry[FN01], Padded("theirs", 22));
}

TEST(Layer, NoChangeWritesBackAStaleRecordCount) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture a(dir, true), b(dir, true);
  ASSERT_EQ(OpenDatabase(a.db, a.kit), 0);
  ASSERT_EQ(OpenDatabase(b.db, b.kit), 0);
  ASSERT_EQ(a.Append("a1"), 0);
  ASSERT_EQ(b.Append("b1"), 0);  // b sees a's record: count 2
  ASSERT_EQ(a.Append("a2"), 0);  // a's handle still knew 1 record: must land as record 3
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 3u);
  ASSERT_EQ(b.Read(2), 0);
  EXPECT_EQ(b.db.LogEntry[FN01], Padded("b1", 22));
  ASSERT_EQ(b.Append("b2"), 0);
  // a's handle knows 3 records; deleting and closing must not set the count back.
  a.db.CurrentRecNo = 1;
  ASSERT_EQ(DeleteRecord(a.db, a.kit), 0);
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 4u);
  ASSERT_EQ(a.Read(1), 0);
  a.db.MemoRef = a.db.LogEntry[MEMOFLD];
  ASSERT_EQ(CloseDatabase(a.db, a.kit), 0);
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 4u);
}

TEST(Layer, SharedAppendLocksMemoFirstAndSyncsBeforeReleasing) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture f(dir, true);
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  f.db.LogEntry.Clear();
  ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
  f.SetMemo("text");
  SeamLog log;
  {
    engine::ScopedFileSeam seam(log.Seam());
    ASSERT_EQ(AppendEntry(f.db, f.kit), 0);
  }
  // One hold of both locks from the re-read of the count to the syncs.
  const int refreshEnd = 0;
  EXPECT_EQ(log.Find("DBF unlock"), log.Find("DBF unlock", log.Find("DBF sync")))
      << "no lock released before the record is synced";
  EXPECT_EQ(log.Count("DBT lock"), 1);
  const int memoLock = log.Find("DBT lock", refreshEnd);
  const int tableLock = log.Find("DBF lock", refreshEnd);
  const int memoWrite = log.Find("DBT write 512", refreshEnd);
  const int recordWrite = log.Find("DBF write " + RecordOffset(1), refreshEnd);
  const int memoSync = log.Find("DBT sync", refreshEnd);
  const int tableSync = log.Find("DBF sync", refreshEnd);
  const int memoUnlock = log.Find("DBT unlock", tableLock);
  const int tableUnlock = log.Find("DBF unlock", tableLock);
  ASSERT_TRUE(memoLock >= 0 && tableLock >= 0 && memoWrite >= 0 && recordWrite >= 0 &&
              memoSync >= 0 && tableSync >= 0 && memoUnlock >= 0 && tableUnlock >= 0);
  EXPECT_LT(memoLock, tableLock);
  EXPECT_LT(tableLock, memoWrite);
  EXPECT_LT(memoWrite, recordWrite);
  EXPECT_LT(recordWrite, tableSync);
  EXPECT_LT(memoSync, memoUnlock);
  EXPECT_LT(tableSync, memoUnlock);
  EXPECT_LT(memoUnlock, tableUnlock);
  const int countRead = log.Find("DBF read 0", tableLock);
  EXPECT_GT(countRead, tableLock);
  EXPECT_LT(countRead, memoWrite);
}

TEST(Layer, SaveHoldsTheTableLockFromTheRereadToTheWrite) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture f(dir, true);
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("rec", "memo"), 0);
  ASSERT_EQ(f.Read(1), 0);
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
  f.SetMemo("memo");
  SeamLog log;
  {
    engine::ScopedFileSeam seam(log.Seam());
    ASSERT_EQ(SaveEntry(f.db, f.kit), 0);
  }
  const int reread = log.Find("DBF read " + RecordOffset(1));
  const int write = log.Find("DBF write " + RecordOffset(1));
  ASSERT_GE(reread, 0);
  ASSERT_GT(write, reread);
  int held = -1;  // the table lock taken last before the re-read
  for (int i = 0; i < reread; ++i)
    if (log.Events[size_t(i)] == "DBF lock") held = i;
  ASSERT_GE(held, 0);
  for (int i = held + 1; i < write; ++i) EXPECT_NE(log.Events[size_t(i)], "DBF unlock") << i;
  EXPECT_LT(log.Find("DBF sync", reread), log.Find("DBF unlock", write));
}

TEST(Layer, WithoutSharedModeTheLayerTakesNoLocks) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture f(dir, false);
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  SeamLog log;
  {
    engine::ScopedFileSeam seam(log.Seam());
    ASSERT_EQ(f.Append("rec", "memo"), 0);
    ASSERT_EQ(f.Read(1), 0);
    f.db.MemoRef = f.db.LogEntry[MEMOFLD];
    ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
    ASSERT_EQ(DeleteRecord(f.db, f.kit), 0);
  }
  EXPECT_EQ(log.Count("DBT lock"), 0);
  // The only table locks are those of the engine's own header read when reopening.
  EXPECT_EQ(log.Count("DBF lock"), 2);
  EXPECT_EQ(f.db.Table->ShareFlags, engine::ShareMode1);  // still opened in mode 1
}

TEST(Layer, FailedAppendReportsReleasesAndKeepsTheFilesOpen) {
  struct Case {
    engine::FaultPlan::Kind kind;
    int at;  // counted from the start of AppendEntry's writes
    const char* message;
  } cases[] = {
      {engine::FaultPlan::Write, 1, " Values Not Appended to DBT! "},  // the memo text
      {engine::FaultPlan::Write, 3, " Values Not Appended to DBF! "},  // the record
      {engine::FaultPlan::Sync, 2, " Values Not Appended to DBF! "},   // the data file's sync
  };
  for (const Case& c : cases) {
    TempDir dir;
    doortest::MakeEmptyLog(dir);
    LayerFixture f(dir, true);
    ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
    f.db.LogEntry.Clear();
    ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
    f.SetMemo("text");
    engine::DbtFile* memoBefore = f.db.Memo.get();
    {
      engine::FaultPlan plan;
      plan.FailAt[c.kind] = c.at;
      engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
      EXPECT_NE(AppendEntry(f.db, f.kit), 0) << c.message;
    }
    EXPECT_EQ(vor::TextAt(f.kit, 17, 21, int(std::string(c.message).size())), c.message);
    EXPECT_EQ(f.db.Memo.get(), memoBefore);  // not closed and reopened
    EXPECT_EQ(f.db.Table->LockFlags & engine::TableLockHeld, 0);
    EXPECT_EQ(f.db.Memo->LockFlags & engine::MemoLockHeld, 0);
    // Another user can take the locks at once.
    LayerFixture other(dir, true);
    ASSERT_EQ(OpenDatabase(other.db, other.kit), 0);
    EXPECT_EQ(engine::LockTable(other.db.Table.get(), engine::LockOnce), 0) << c.message;
    EXPECT_EQ(engine::LockMemoFile(other.db.Memo.get(), engine::LockOnce), 0) << c.message;
  }
}

namespace {

// A log of two records, each with its memo, for the fault and replacement tests.
void TwoRecords(LayerFixture& f) {
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("first", "memo one"), 0);
  ASSERT_EQ(f.Append("second", "memo two"), 0);
}

// The log as the engine reads it afresh: FN01 and memo of every record, "*" for a
// deleted one.
std::vector<std::string> Contents(const TempDir& dir) {
  LayerFixture c(dir, false);
  std::vector<std::string> out;
  if (OpenDatabase(c.db, c.kit) != 0) return {"cannot open"};
  for (int n = 1; n <= c.db.Table->RecCount; ++n) {
    if (c.Read(n) != 0) {
      out.push_back("unreadable");
      continue;
    }
    c.db.MemoRef = c.db.LogEntry[MEMOFLD];
    ReadMemo(c.db, c.kit);
    // A deleted record is not taken into LogEntry: only its mark counts.
    out.push_back(c.db.RecordStatus == 1
                      ? std::string("*")
                      : vor::TrimRight(c.db.LogEntry[FN01]) + "/" + c.Memo());
  }
  CloseDatabase(c.db, c.kit);
  return out;
}

}  // namespace

TEST(Layer, FaultsAtEveryWriteAndSyncNeverReportWhatIsNotStored) {
  enum Op { Append, Save, Delete };
  for (Op op : {Append, Save, Delete}) {
    for (engine::FaultPlan::Kind kind : {engine::FaultPlan::Write, engine::FaultPlan::Sync}) {
      for (int err : {ENOSPC, EIO}) {
        for (int at = 1;; ++at) {
          TempDir dir;
          doortest::MakeEmptyLog(dir);
          LayerFixture f(dir, true);
          TwoRecords(f);
          if (op == Save) {
            ASSERT_EQ(f.Read(1), 0);
            f.db.LogEntry.Set(FN01, "revised");
            f.db.MemoRef = f.db.LogEntry[MEMOFLD];
            ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
            f.SetMemo(std::string(700, 'r'));  // needs new blocks
            f.db.MemoChanged = false;          // found by the save itself
          } else if (op == Append) {
            f.db.LogEntry.Clear();
            f.db.LogEntry.Set(FN01, "third");
            ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
            f.SetMemo("memo three");
          } else {
            f.db.CurrentRecNo = 1;
          }
          const int bells = f.kit.test->bells;
          engine::FaultPlan plan;
          plan.FailAt[kind] = at;
          plan.Errno = err;
          plan.ShortWrite = err == ENOSPC;
          int16_t code;
          {
            engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
            code = op == Append ? AppendEntry(f.db, f.kit)
                   : op == Save ? SaveEntry(f.db, f.kit)
                                : DeleteRecord(f.db, f.kit);
          }
          const std::string what = "op " + std::to_string(op) + " kind " + std::to_string(kind) +
                                   " errno " + std::to_string(err) + " at " + std::to_string(at);
          const bool fired = plan.Calls[kind] >= at;
          const std::vector<std::string> log = Contents(dir);
          ASSERT_GE(log.size(), 2u) << what;
          EXPECT_EQ(log[1], "second/memo two") << what << ": an earlier record was hurt";
          if (code == 0) {
            EXPECT_EQ(f.db.DbError, 0) << what;
            const std::vector<std::string> want =
                op == Append ? std::vector<std::string>{"first/memo one", "second/memo two",
                                                        "third/memo three"}
                : op == Save ? std::vector<std::string>{"revised/" + std::string(700, 'r'),
                                                        "second/memo two"}
                             : std::vector<std::string>{"*", "second/memo two"};
            EXPECT_EQ(log, want) << what << ": reported done but not in the log";
          } else {
            EXPECT_EQ(f.db.DbError, code) << what;
            EXPECT_GT(f.kit.test->bells, bells) << what << ": no box";
            EXPECT_EQ(vor::TextAt(f.kit, 13, 21, 22), " ERROR WITH DBF FILES ") << what;
            if (op == Append) {
              EXPECT_EQ(log.size(), 2u) << what << ": not added, yet counted";
            }
          }
          // The log takes new appends afterwards, through the same session.
          EXPECT_EQ(f.Append("later", "later memo"), 0) << what;
          EXPECT_EQ(Contents(dir).back(), "later/later memo") << what;
          if (!fired) break;  // every write (sync) of the operation has had its turn
        }
      }
    }
  }
}

TEST(Layer, AFailureAfterTheRecordIsStoredStillReportsItAdded) {
  struct Case {
    engine::FaultPlan::Kind kind;
    int at;  // counted from the start of AppendEntry
    const char* what;
  } cases[] = {
      {engine::FaultPlan::Lock, 3, "releasing the memo lock"},
      {engine::FaultPlan::Lock, 4, "releasing the table lock"},
      {engine::FaultPlan::Open, 1, "reopening the memo file"},
      {engine::FaultPlan::Open, 2, "reopening the data file"},
      {engine::FaultPlan::Close, 1, "closing the memo file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    doortest::MakeEmptyLog(dir);
    LayerFixture f(dir, true);
    TwoRecords(f);
    f.db.LogEntry.Clear();
    f.db.LogEntry.Set(FN01, "third");
    ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
    f.SetMemo("memo three");
    const int bells = f.kit.test->bells;
    engine::FaultPlan plan;
    plan.FailAt[c.kind] = c.at;
    plan.Errno = c.kind == engine::FaultPlan::Open ? EMFILE : EIO;
    {
      engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
      EXPECT_EQ(AppendEntry(f.db, f.kit), 0) << c.what;
    }
    EXPECT_EQ(plan.Calls[c.kind] >= c.at, true) << c.what << ": the fault never came";
    EXPECT_EQ(f.db.DbError, 0) << c.what;
    EXPECT_EQ(f.kit.test->bells, bells) << c.what;
    EXPECT_EQ(f.db.CurrentRecNo, 3) << c.what;
    // The next operations open what could not be opened again, and work.
    EXPECT_EQ(f.Append("fourth", "memo four"), 0) << c.what;
    EXPECT_EQ(f.db.CurrentRecNo, 4) << c.what;
    EXPECT_EQ(Contents(dir), (std::vector<std::string>{"first/memo one", "second/memo two",
                                                       "third/memo three", "fourth/memo four"}))
        << c.what;
    EXPECT_FALSE(f.db.OpenFailed) << c.what;
  }
}

TEST(Layer, AFailedMemoReopenInTheRefreshDoesNotFailEveryLaterAppend) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture f(dir, true);
  TwoRecords(f);
  {
    engine::FaultPlan plan;
    plan.FailAt[engine::FaultPlan::Open] = 1;
    plan.Errno = EMFILE;
    engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
    EXPECT_NE(RefreshDatabase(f.db, f.kit), 0);
  }
  EXPECT_EQ(f.Append("third", "memo three"), 0);
  EXPECT_EQ(f.Append("fourth", "memo four"), 0);
  EXPECT_EQ(Contents(dir).size(), 4u);
}

TEST(Layer, SharedAppendNamesItsOwnRecordWhenAnotherUserAppendsRightAfter) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture a(dir, true), b(dir, true);
  ASSERT_EQ(OpenDatabase(a.db, a.kit), 0);
  ASSERT_EQ(OpenDatabase(b.db, b.kit), 0);
  // b appends the moment a has let go of the locks, before a has reopened its files.
  bool fired = false, inside = false;
  engine::FileSeam base = engine::RealFileSeam();
  engine::FileSeam s = base;
  s.Lock = [&](int fd, int cmd, struct flock* l) {
    const int r = base.Lock(fd, cmd, l);
    if (!inside && !fired && l->l_type == F_UNLCK && SeamLog::Which(fd) == "DBF" &&
        a.db.Table && fd == a.db.Table->File.Fd) {
      fired = inside = true;
      EXPECT_EQ(b.Append("theirs"), 0);
      inside = false;
    }
    return r;
  };
  engine::ScopedFileSeam seam(s);
  ASSERT_EQ(a.Append("mine"), 0);
  ASSERT_TRUE(fired);
  EXPECT_EQ(a.db.CurrentRecNo, 1);
  EXPECT_EQ(b.db.CurrentRecNo, 2);
  ASSERT_EQ(a.Read(a.db.CurrentRecNo), 0);
  EXPECT_EQ(a.db.LogEntry[FN01], Padded("mine", 22));
}

TEST(Layer, FilesReplacedUnderTheSessionAreOpenedAgainBeforeEachWrite) {
  enum Op { Append, Save, Delete };
  for (Op op : {Append, Save, Delete}) {
    for (bool shared : {false, true}) {
      TempDir dir;
      doortest::MakeEmptyLog(dir);
      LayerFixture f(dir, shared);
      TwoRecords(f);
      ASSERT_EQ(f.Read(1), 0);
      // A restore from a copy: both files replaced by renames, as a backup tool does.
      for (const char* name : {"VRN5.DBF", "VRN5.DBT"}) {
        std::filesystem::copy_file(dir.File(name), dir.File(std::string(name) + ".new"));
        std::filesystem::rename(dir.File(std::string(name) + ".new"), dir.File(name));
      }
      int16_t code;
      if (op == Append) {
        code = f.Append("third", "memo three");
      } else if (op == Save) {
        f.db.LogEntry.Set(FN01, "revised");
        f.db.MemoRef = f.db.LogEntry[MEMOFLD];
        ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
        f.SetMemo("memo one");
        code = SaveEntry(f.db, f.kit);
      } else {
        code = DeleteRecord(f.db, f.kit);
      }
      const std::string what = "op " + std::to_string(op) + (shared ? " shared" : " single");
      EXPECT_EQ(code, 0) << what;
      const std::vector<std::string> want =
          op == Append ? std::vector<std::string>{"first/memo one", "second/memo two",
                                                  "third/memo three"}
          : op == Save ? std::vector<std::string>{"revised/memo one", "second/memo two"}
                       : std::vector<std::string>{"*", "second/memo two"};
      EXPECT_EQ(Contents(dir), want) << what << ": written into the file no longer named";
    }
  }
}

TEST(Layer, ADamagedHeaderTakesNoAppendAndSaysSo) {
  struct Case {
    const char* file;
    int at;           // offset of the 32-bit number to damage
    uint32_t value;
    int16_t code;
    const char* message;
  } cases[] = {
      {"VRN5.DBF", 4, 15, engine::ErrCountPastEnd, " Log Damaged! Values Not Appended to DBF! "},
      {"VRN5.DBT", 0, 16777215, engine::ErrMemoNextPastEnd,
       " Log Damaged! Values Not Appended to DBT! "},
  };
  for (const Case& c : cases) {
    for (bool shared : {false, true}) {
      TempDir dir;
      doortest::MakeEmptyLog(dir);
      {
        LayerFixture f(dir, shared);
        TwoRecords(f);
        CloseDatabase(f.db, f.kit);
      }
      std::string bytes = doortest::ReadBytes(dir.File(c.file));
      for (int i = 0; i < 4; ++i) bytes[size_t(c.at + i)] = char((c.value >> (8 * i)) & 0xFF);
      doortest::WriteBytes(dir.File(c.file), bytes);
      const std::string dbf = doortest::ReadBytes(dir.File("VRN5.DBF"));
      const std::string dbt = doortest::ReadBytes(dir.File("VRN5.DBT"));
      LayerFixture f(dir, shared);
      ASSERT_EQ(OpenDatabase(f.db, f.kit), 0) << c.file;
      EXPECT_EQ(f.Append("third", "memo three"), c.code) << c.file;
      EXPECT_EQ(vor::TextAt(f.kit, 17, 21, int(std::string(c.message).size())), c.message);
      EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF")), dbf) << "nothing written";
      EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBT")), dbt) << "nothing written";
      ASSERT_EQ(f.Read(2), 0);  // reading what is there still works
      EXPECT_EQ(f.db.LogEntry[FN01], Padded("second", 22));
    }
  }
}

TEST(Layer, MemoLinesEndAtCrLfOrALoneCrAndNeverPassTheEndMark) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"abc\r\x1A" "OTHER RECORD TEXT\x1A\x1A", {"abc", ""}},
      {"abc\r\ndef\x1A", {"abc", "def"}},
      {"one\rtwo\rthree", {"one", "two", "three"}},
      {"a\r\r\nb\x1A", {"a", "", "b"}},
      {std::string("x\r\0garbage", 10), {"x", ""}},
      {"\x1A" "after", {""}},
      {std::string(100, 'w') + "\r\nb\x1A", {std::string(76, 'w'), "b"}},
      {"0123456789abcdef\r\n01234567\x1A", {"0123456789abcdef", "01234567"}},
      {std::string("01234567\0" "89", 11), {"01234567"}},
      {"no stop at all in here", {"no stop at all in here"}},
  };
  for (const Case& c : cases) {
    DbLayer db;
    db.MemoText.assign(c.text.begin(), c.text.end());
    db.MemoCursor = 0;
    db.MemoEnd = false;
    std::vector<std::string> got;
    for (int i = 0; i < 20 && !db.MemoEnd; ++i) {
      db.MemoLine.clear();
      NextMemoLine(db);
      got.push_back(db.MemoLine);
    }
    EXPECT_TRUE(db.MemoEnd);
    EXPECT_EQ(got, c.lines) << '"' << c.text << '"';
  }
}

// The field places found once per open table: a data file of another layout opened in
// the same layer is read by its own directory.
TEST(Layer, RecordsAreReadByTheFieldsOfTheTableOpenNow) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture f(dir, false);
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("first", "memo one"), 0);
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.LogEntry[FN01], Padded("first", 22));
  struct Case {
    bool withMemo;
    int16_t code;
  };
  for (const Case c : {Case{true, 0}, Case{false, engine::ErrFieldNotFound}}) {
    std::vector<enginetest::FieldSpec> fields = enginetest::LogFields();
    if (!c.withMemo) fields.pop_back();
    std::reverse(fields.begin(), fields.end());
    std::string record = " ";
    for (const enginetest::FieldSpec& field : fields) {
      const std::string v = field.Name == "FN01" ? "moved" : field.Name == "MEMOFLD" ? "         0"
                            : field.Name == "STOPDATE" ? "12/31/99" : "";
      record += Padded(v, field.Length);
    }
    enginetest::DbfImage image{fields, {record}};
    engine::CloseTable(f.db.Table);
    doortest::WriteBytes(dir.File("VRN5.DBF"), image.Bytes());
    EXPECT_EQ(f.Read(1), c.code);
    EXPECT_EQ(f.db.LogEntry[FN01], Padded("moved", 22));
    EXPECT_EQ(f.db.LogEntry[STOPDATE], "12/31/99");
    EXPECT_EQ(f.db.LogEntry[MEMOFLD], c.withMemo ? "         0" : "");
  }
}

TEST(Layer, TwoProcessesAppendingAtOnceLoseNothing) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  constexpr int kEach = 40;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int failures = 0;
      {
        LayerFixture f(dir, true);
        if (OpenDatabase(f.db, f.kit) != 0) _exit(2);
        for (int i = 0; i < kEach; ++i) {
          const std::string tag = std::string(1, char('A' + p)) + std::to_string(i);
          // Memos of varying length so their blocks interleave.
          if (f.Append(tag, tag + std::string(size_t(i * 37 % 900), '.')) != 0) ++failures;
        }
        CloseDatabase(f.db, f.kit);
      }
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  LayerFixture check(dir, false);
  ASSERT_EQ(OpenDatabase(check.db, check.kit), 0);
  ASSERT_EQ(check.db.Table->RecCount, 2 * kEach);
  std::set<std::string> seen, blocks;
  for (int n = 1; n <= 2 * kEach; ++n) {
    ASSERT_EQ(check.Read(n), 0);
    ASSERT_EQ(check.db.RecordStatus, 0);
    const std::string tag = vor::TrimRight(check.db.LogEntry[FN01]);
    seen.insert(tag);
    blocks.insert(check.db.LogEntry[MEMOFLD]);
    check.db.MemoRef = check.db.LogEntry[MEMOFLD];
    ASSERT_EQ(ReadMemo(check.db, check.kit), 0);
    const int i = std::stoi(tag.substr(1));
    EXPECT_EQ(check.Memo(), tag + std::string(size_t(i * 37 % 900), '.')) << "record " << n;
  }
  EXPECT_EQ(seen.size(), size_t(2 * kEach));
  EXPECT_EQ(blocks.size(), size_t(2 * kEach));

#ifdef VOR_PEER_PYTHON
  // An independent dBASE reader sees the same records, each with its own memo.
  const std::string cmd =
      std::string(VOR_PEER_PYTHON) +
      " -c \"import dbfread,sys; t=list(dbfread.DBF(sys.argv[1], encoding='cp437')); "
      "print(sum(r['MEMOFLD']==r['FN01'].strip()+'.'*(int(r['FN01'].strip()[1:])*37%900) "
      "for r in t))\" " + dir.File("VRN5.DBF");
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char out[64] = {};
  const bool got = fgets(out, sizeof out, pipe) != nullptr;
  pclose(pipe);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::stoi(out), 2 * kEach);
#endif
}
