// The database layer shared by several users: refresh, stale counts, the locks and their
// order around appends and saves, and two processes appending at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "db/db_layer.h"
#include "screen/text_ops.h"
#include "engine/file_seam.h"

#include "tests/db/db_test_support.h"

using namespace door;
using namespace dbtest;

// Checks that users sharing one log neither lose nor overwrite each other's records. Several
// LayerFixtures on one directory play the users, each with its own handles and its own idea of the
// record count, which goes stale when another appends. Where the order of file calls matters, a
// seam around the real calls logs them or lets another user step in at a chosen moment. An append
// locks the memo file, then the table, re-reads the count, writes memo and record, syncs both and
// then unlocks. The last test repeats this with two real processes.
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

// The appends alternate so that each handle is behind when its turn comes: a1, b1, a2 and b2 must
// become records 1 to 4. An append or a header write that trusted the handle's own count would
// overwrite a record or hide the last ones.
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
  ASSERT_EQ(a.Read(1), 0);
  ASSERT_EQ(DeleteRecord(a.db, a.kit), 0);
  EXPECT_TRUE(a.db.RecordUnchanged);  // marked, not refused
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
  // The entry is prepared before the seam is installed, so the log holds the calls of AppendEntry
  // alone.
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
  // The first unlock in the whole log must be the same event as the first unlock after the sync;
  // an earlier one would make the two positions differ.
  EXPECT_EQ(log.Find("DBF unlock"), log.Find("DBF unlock", log.Find("DBF sync")))
      << "no lock released before the record is synced";
  EXPECT_EQ(log.Count("DBT lock"), 1);
  const int memoLock = log.Find("DBT lock", refreshEnd);
  const int tableLock = log.Find("DBF lock", refreshEnd);
  // The first memo goes to block 1, at byte 512; the first record starts at byte 769, right behind
  // the header.
  const int memoWrite = log.Find("DBT write 512", refreshEnd);
  const int recordWrite = log.Find("DBF write " + RecordOffset(1), refreshEnd);
  const int memoSync = log.Find("DBT sync", refreshEnd);
  const int tableSync = log.Find("DBF sync", refreshEnd);
  const int memoUnlock = log.Find("DBT unlock", tableLock);
  const int tableUnlock = log.Find("DBF unlock", tableLock);
  // Find gives -1 for an event that did not happen, and -1 would pass the "less than" checks
  // below, so presence is settled first.
  ASSERT_TRUE(memoLock >= 0 && tableLock >= 0 && memoWrite >= 0 && recordWrite >= 0 &&
              memoSync >= 0 && tableSync >= 0 && memoUnlock >= 0 && tableUnlock >= 0);
  // All users must take the two locks in the same order, or two of them could each hold one and
  // wait for the other.
  EXPECT_LT(memoLock, tableLock);
  EXPECT_LT(tableLock, memoWrite);
  // The memo is written first, so the record put on disk refers to a block already written.
  EXPECT_LT(memoWrite, recordWrite);
  EXPECT_LT(recordWrite, tableSync);
  EXPECT_LT(memoSync, memoUnlock);
  EXPECT_LT(tableSync, memoUnlock);
  EXPECT_LT(memoUnlock, tableUnlock);
  // The header at offset 0 holds the count that decides the new record's number. Read before the
  // lock, it could be out of date by the time of the write.
  const int countRead = log.Find("DBF read 0", tableLock);
  EXPECT_GT(countRead, tableLock);
  EXPECT_LT(countRead, memoWrite);
}

// The save re-reads the record to see whether it has changed. If the lock were let go between that
// read and the write, another user's change could slip in and be overwritten.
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
  // Starts at the last lock taken before the re-read; no unlock up to the write means one unbroken
  // hold.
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
  // Count matches the start of an event, and "DBT unlock" does not start with "DBT lock", so
  // unlocks are not counted.
  EXPECT_EQ(log.Count("DBT lock"), 0);
  // The only table locks are those of the engine's own header read when reopening.
  EXPECT_EQ(log.Count("DBF lock"), 2);
  EXPECT_EQ(f.db.Table->ShareFlags, engine::ShareMode1);  // still opened in mode 1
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
    // The real unlock comes first, so b finds the locks free.
    const int r = base.Lock(fd, cmd, l);
    if (!inside && !fired && l->l_type == F_UNLCK && SeamLog::Which(fd) == "DBF" &&
        a.db.Table && fd == a.db.Table->File.Fd) {
      // Set before b appends: b's own unlocks pass through this same hook and must not start
      // another append.
      fired = inside = true;
      EXPECT_EQ(b.Append("theirs"), 0);
      inside = false;
    }
    return r;
  };
  engine::ScopedFileSeam seam(s);
  ASSERT_EQ(a.Append("mine"), 0);
  ASSERT_TRUE(fired);
  // By the time a has reopened its files the log holds two records. Taking the count as its own
  // number would give a record 2, which is b's.
  EXPECT_EQ(a.db.CurrentRecNo, 1);
  EXPECT_EQ(b.db.CurrentRecNo, 2);
  ASSERT_EQ(a.Read(a.db.CurrentRecNo), 0);
  EXPECT_EQ(a.db.LogEntry[FN01], Padded("mine", 22));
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
        // The block destroys the fixture before _exit, which runs no destructors. The child opens
        // the log itself, so the processes share no handles, and it reports by exit code because a
        // failed test assertion here would stay unknown to the parent.
        LayerFixture f(dir, true);
        if (OpenDatabase(f.db, f.kit) != 0) _exit(2);
        for (int i = 0; i < kEach; ++i) {
          // Tags run from A0 to A39 and B0 to B39. The dots number i * 37 % 900: none for 0, 888
          // for 24, 25 for 25, so some memos take one block and others two.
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
    // The expected memo is worked out from the tag, since the order in which the two processes'
    // records land is not fixed.
    const int i = std::stoi(tag.substr(1));
    EXPECT_EQ(check.Memo(), tag + std::string(size_t(i * 37 % 900), '.')) << "record " << n;
  }
  // Both sets must have 80 members: a repeated tag would mean a record lost to another, a repeated
  // block two records sharing a memo.
  EXPECT_EQ(seen.size(), size_t(2 * kEach));
  EXPECT_EQ(blocks.size(), size_t(2 * kEach));

#ifdef VOR_PEER_PYTHON
  // An independent dBASE reader sees the same records, each with its own memo.
  const std::string cmd =
      std::string(VOR_PEER_PYTHON) +
      " -c \"import dbfread,sys; t=list(dbfread.DBF(sys.argv[1], encoding='cp437')); "
      "print(sum(r['MEMOFLD']==r['FN01'].strip()+'.'*(int(r['FN01'].strip()[1:])*37%900) "
      "for r in t))\" " + dir.File("VRN5.DBF");
  // The script prints how many records have the memo their FN01 calls for, using the same length
  // formula as the appends.
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char out[64] = {};
  const bool got = fgets(out, sizeof out, pipe) != nullptr;
  // Closed before the check, so that a failed assertion does not leave the pipe open.
  pclose(pipe);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::stoi(out), 2 * kEach);
#endif
}
