// The program database layer on real files, single-user and shared: append, read,
// re-read, save, refused save, delete, refresh, the locks and their order, durability,
// failures, and two processes appending at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>

#include "door/db_layer.h"
#include "door_fixture.h"
#include "screen/text_ops.h"
#include "engine/file_faults.h"
#include "engine/file_seam.h"
#include "engine/region_lock.h"

using namespace door;
using doortest::LayerFixture;
using doortest::TempDir;

namespace {

// s must not be longer than width. The subtraction is unsigned, so a longer s would ask for an
// enormous string and throw.
std::string Padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// What the file seam saw: one line per lock, unlock, record write, read or sync, naming
// the file by its extension.
struct SeamLog {
  std::vector<std::string> Events;
  // Finds the file's name through the /proc link of the descriptor. readlink adds no terminating
  // zero, so the length it returns sets the end of the path. The extensions are compared in
  // capitals, as the empty-log files are spelled.
  static std::string Which(int fd) {
    char link[64], target[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    const std::string path = n > 0 ? std::string(target, size_t(n)) : "?";
    return path.ends_with(".DBT") ? "DBT" : path.ends_with(".DBF") ? "DBF" : "other";
  }
  // Builds a seam that notes each call and passes it on to the real one. The lambdas hold their
  // own copies of base but refer to this object through this, so the SeamLog must outlive the time
  // the seam is installed. An event is noted before its call is made, so one that fails or waits
  // is in the list as well.
  engine::FileSeam Seam() {
    engine::FileSeam base = engine::RealFileSeam();
    engine::FileSeam s = base;
    s.Lock = [this, base](int fd, int cmd, struct flock* l) {
      // Anything but F_UNLCK counts as a lock, so read locks and write locks look the same in the
      // list.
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
  // Looks for an exact match starting at index from, which is itself included, and returns -1 if
  // there is none. A from of -1 turns into a huge index, so a search that builds on a failed one
  // fails too.
  int Find(const std::string& e, int from = 0) const {
    for (size_t i = size_t(from); i < Events.size(); ++i)
      if (Events[i] == e) return int(i);
    return -1;
  }
  // Matches by prefix, so "DBF write" would count writes at every offset, while "DBF lock" does
  // not match "DBF unlock".
  int Count(const std::string& prefix) const {
    return int(std::count_if(Events.begin(), Events.end(),
                             [&](const std::string& e) { return e.starts_with(prefix); }));
  }
};

// Offset of record n in a file made by the empty-log tool (23 descriptors).
constexpr int kHeaderLength = 32 + 23 * 32 + 1;  // header, descriptors, terminator
// Records count from 1. The header takes 32 + 736 + 1 = 769 bytes, so record 1 is at 769 and, with
// records of 431 bytes, record 2 is at 1200.
std::string RecordOffset(int n) { return std::to_string(kHeaderLength + (n - 1) * kLogRecordLength); }

}  // namespace

// The parameter is shared mode on or off. Every test of this suite runs once for each value, with
// a new empty log made by SetUp.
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
  // The memo reference is a block number set to the right in ten characters. Block 0 is the memo
  // file's header, so the first memo gets 1; its text fits one block, so the next gets 2.
  EXPECT_EQ(f.db.LogEntry[MEMOFLD], "         1");
  ASSERT_EQ(f.Append("beta"), 0);  // an empty memo still takes a block of its own
  EXPECT_EQ(f.db.CurrentRecNo, 2);
  EXPECT_EQ(f.db.MemoRef, "         2");
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 2u);

  // Emptied so that the values checked below can come only from the file, not from the entry that
  // was appended.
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
  // "short" needs one block, as "first memo" did, so the text can go back where it was and the
  // reference stays at 1.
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
  // 600 characters do not fit a block of 512, so two are needed. Blocks 1 and 2 hold the memos of
  // the two records, so the new text starts at block 3 and record 1 then refers to it.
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
      // The two users edit different fields, FN04 here and FN05 below, and the second save is
      // still refused: a change anywhere in the record counts, not just one in the same field.
      other.db.LogEntry.Set(FN04, "theirs");
      other.db.MemoRef = other.db.LogEntry[MEMOFLD];
      ASSERT_EQ(PutEntryToBuffer(other.db, other.kit), 0);
      other.SetMemo("memo");
      ASSERT_EQ(SaveEntry(other.db, other.kit), 0);
    }
    // Read after the other user's change, so the comparison at the end proves that the refused
    // save left that change in place.
    const std::string before = doortest::ReadBytes(d.File("VRN5.DBF"));

    me.db.LogEntry.Set(FN05, "overwrite?");
    me.db.MemoRef = me.db.LogEntry[MEMOFLD];
    ASSERT_EQ(PutEntryToBuffer(me.db, me.kit), 0);
    me.SetMemo("memo");
    // A refusal is not an error: the code is 0, and so is the number in the box. A caller that
    // needs to know whether the values were saved has to look at RecordUnchanged.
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
  // Record 2 is the one last read, but the delete goes by CurrentRecNo and must mark record 1.
  f.db.CurrentRecNo = 1;
  ASSERT_EQ(DeleteRecord(f.db, f.kit), 0);
  // The first byte of a record is its deletion mark, a space while the record is live and '*' once
  // deleted. Record 1 starts right after the header, at kHeaderLength.
  EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF"))[kHeaderLength], '*');
  // Reading a deleted record succeeds with code 0; RecordStatus 1 is what tells the caller to pass
  // over it.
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
  // The log holds one record, so 5 is out of range. The box must show the same number the call
  // returns, along with its own title and message.
  EXPECT_EQ(f.Read(5), engine::ErrRecordRange);
  EXPECT_EQ(vor::TextAt(f.kit, 13, 21, 22), " ERROR WITH DBF FILES ");
  EXPECT_EQ(vor::TextAt(f.kit, 15, 27, 12), " Error #502.");
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 24), " - Can`t Get the Record!");
  // 21 and 42 are the first and last columns of the 22-character title, so the header colour must
  // cover its whole width.
  for (int col : {21, 42}) EXPECT_EQ(vor::AttrAt(f.kit, 13, col), 0x4E);
  EXPECT_EQ(vor::AttrAt(f.kit, 17, 21), 0x4E);
  EXPECT_EQ(f.kit.test->bells, bells + 1);
  // The box stays up for 3 seconds, measured on the test's clock in milliseconds.
  EXPECT_EQ(vor::TestTime(f.kit)->monotonic - t0, 3000);

  // A memo that cannot be read leaves an empty text, not the memo read before.
  ASSERT_EQ(f.Read(1), 0);
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  // A blank reference holds no block number. The successful read just before leaves "its memo" in
  // the text, which the failed read has to clear away.
  f.db.MemoRef = "          ";
  EXPECT_EQ(ReadMemo(f.db, f.kit), engine::ErrFieldNotFound);
  EXPECT_EQ(f.Memo(), "");
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 29), " - Can`t Get the Memo Field! ");
}

TEST(Layer, OpenFailureLeavesNothingOpen) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  // With the memo file gone the open must fail as a whole. Both handles are checked, so a data
  // file opened on its own would be noticed.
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
  // The record count in a handle is a copy from when it last read the header. Another user's
  // append does not alter it until RefreshDatabase reads the header again.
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
  // Four records were appended: a1, b1, a2 and b2. Writing back the 3 that a's handle knew would
  // cut b2 off from the log.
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
  // The entry is made ready before the seam goes in, so the list starts with the first thing
  // AppendEntry itself does.
  f.db.LogEntry.Clear();
  ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
  f.SetMemo("text");
  SeamLog log;
  {
    engine::ScopedFileSeam seam(log.Seam());
    ASSERT_EQ(AppendEntry(f.db, f.kit), 0);
  }
  // Past the refresh (which takes and releases both locks once), the append itself.
  const int refreshEnd = log.Find("DBF unlock");
  ASSERT_GE(refreshEnd, 0);
  const int memoLock = log.Find("DBT lock", refreshEnd);
  const int tableLock = log.Find("DBF lock", refreshEnd);
  // Offset 512 is block 1, the first behind the memo file's header block, where the first memo of
  // an empty log goes.
  const int memoWrite = log.Find("DBT write 512", refreshEnd);
  const int recordWrite = log.Find("DBF write " + RecordOffset(1), refreshEnd);
  const int memoSync = log.Find("DBT sync", refreshEnd);
  const int tableSync = log.Find("DBF sync", refreshEnd);
  // The unlocks are searched for from the new table lock on. A search from refreshEnd would find
  // the refresh's own unlock, because Find includes the index it starts at.
  const int memoUnlock = log.Find("DBT unlock", tableLock);
  const int tableUnlock = log.Find("DBF unlock", tableLock);
  ASSERT_TRUE(memoLock >= 0 && tableLock >= 0 && memoWrite >= 0 && recordWrite >= 0 &&
              memoSync >= 0 && tableSync >= 0 && memoUnlock >= 0 && tableUnlock >= 0);
  // All writers must take the locks in one order. If one took the table first and another the
  // memo, each could hold one lock and wait for the other without end.
  EXPECT_LT(memoLock, tableLock);
  EXPECT_LT(tableLock, memoWrite);
  EXPECT_LT(memoWrite, recordWrite);
  EXPECT_LT(recordWrite, tableSync);
  // Both files are synced before the first lock is released, so the next user to get the locks
  // builds on data already handed to the disk, not on a record that a crash could still take away.
  EXPECT_LT(memoSync, memoUnlock);
  EXPECT_LT(tableSync, memoUnlock);
  EXPECT_LT(memoUnlock, tableUnlock);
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
  // Ends as the index of the last table lock before the re-read; earlier ones, such as the
  // refresh's, are overwritten on the way.
  for (int i = 0; i < reread; ++i)
    if (log.Events[size_t(i)] == "DBF lock") held = i;
  ASSERT_GE(held, 0);
  // An unlock anywhere in this stretch would let another user change the record after it was
  // compared and before it was written, and that change would be lost.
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
  // An append, a read, a memo read and a delete all ran through the seam, and none of them may
  // have locked the memo file.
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
      // Fails the write or sync with this number, counted from 1. The plan is made inside the
      // block, just before AppendEntry, so writes made while opening the log do not count.
      plan.FailAt[c.kind] = c.at;
      engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
      EXPECT_NE(AppendEntry(f.db, f.kit), 0) << c.message;
    }
    // The message tells which file the failure is reported for: a failed memo write names the DBT,
    // a failed record write or data file sync the DBF.
    EXPECT_EQ(vor::TextAt(f.kit, 17, 21, int(std::string(c.message).size())), c.message);
    EXPECT_EQ(f.db.Memo.get(), memoBefore);  // not closed and reopened
    // Both lock flags must be clear in the handles as well; the other user's locks below check the
    // same from outside.
    EXPECT_EQ(f.db.Table->LockFlags & engine::TableLockHeld, 0);
    EXPECT_EQ(f.db.Memo->LockFlags & engine::MemoLockHeld, 0);
    // Another user can take the locks at once.
    LayerFixture other(dir, true);
    ASSERT_EQ(OpenDatabase(other.db, other.kit), 0);
    // The table is locked before the memo here, the reverse of the layer's order. Nobody else
    // competes for the locks, so this cannot deadlock.
    EXPECT_EQ(engine::LockTable(other.db.Table.get(), engine::LockOnce), 0) << c.message;
    EXPECT_EQ(engine::LockMemoFile(other.db.Memo.get(), engine::LockOnce), 0) << c.message;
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
        // The child leaves with _exit, here and below, so it runs neither the destructor of dir,
        // which belongs to the parent, nor the rest of the test program.
        if (OpenDatabase(f.db, f.kit) != 0) _exit(2);
        for (int i = 0; i < kEach; ++i) {
          // Tags run from A0 to A39 in one child and B0 to B39 in the other, so each record names
          // its writer and its turn. The dots are i * 37 % 900 long: 37 for i = 1, 888 for i = 24,
          // 25 for i = 25. Some memos therefore take one block and others two.
          const std::string tag = std::string(1, char('A' + p)) + std::to_string(i);
          // Memos of varying length so their blocks interleave.
          if (f.Append(tag, tag + std::string(size_t(i * 37 % 900), '.')) != 0) ++failures;
        }
        // Closed inside the block, and the fixture is destroyed at its end, because _exit would
        // run no destructors.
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
  // Opened after both children have ended, so single-user mode is enough to read the result.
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
    // The number in the tag gives back the length of the dots, so each memo can be checked in full
    // against the record that refers to it.
    const int i = std::stoi(tag.substr(1));
    EXPECT_EQ(check.Memo(), tag + std::string(size_t(i * 37 % 900), '.')) << "record " << n;
  }
  // 80 different tags mean no record was overwritten or written twice, and 80 different references
  // mean no two records share a memo.
  EXPECT_EQ(seen.size(), size_t(2 * kEach));
  EXPECT_EQ(blocks.size(), size_t(2 * kEach));

#ifdef VOR_PEER_PYTHON
  // An independent dBASE reader sees the same records, each with its own memo.
  const std::string cmd =
      std::string(VOR_PEER_PYTHON) +
      " -c \"import dbfread,sys; t=list(dbfread.DBF(sys.argv[1], encoding='cp437')); "
      "print(sum(r['MEMOFLD']==r['FN01'].strip()+'.'*(int(r['FN01'].strip()[1:])*37%900) "
      "for r in t))\" " + dir.File("VRN5.DBF");
  // The script prints how many records have exactly the memo their tag calls for, built by the
  // same rule as above; all 80 must match.
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char out[64] = {};
  const bool got = fgets(out, sizeof out, pipe) != nullptr;
  pclose(pipe);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::stoi(out), 2 * kEach);
#endif
}
