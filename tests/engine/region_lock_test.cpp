// Region locks between processes: the answers of each kind while another process holds
// the lock, waiting in the kernel, the bookkeeping of one handle, and that a lock belongs
// to the open file (closing another descriptor of the same file keeps it).
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/file_faults.h"
#include "engine/region_lock.h"
#include "engine_fixture.h"
#include "db/new_log.h"

using namespace engine;
using namespace enginetest;

namespace {

// A child process that opens the log, takes a lock, signals, and holds it until told.
struct Holder {
  // Above 0 only between a Start that forked and the Release that reaps the child; the destructor
  // goes by this to tell whether a child still waits.
  pid_t Pid = -1;
  // The parent's ends of the two pipes: the go byte leaves through ToChild, the answer byte comes
  // in through FromChild.
  int ToChild = -1, FromChild = -1;

  // what: 't' table lock, 'm' memo lock. The child answers the lock's code in one byte.
  int16_t Start(const std::string& dir, char what) {
    int down[2], up[2];
    EXPECT_EQ(pipe(down), 0);
    EXPECT_EQ(pipe(up), 0);
    Pid = fork();
    if (Pid == 0) {
      // The child drops its copies of the parent's ends. With its own copy of down[1] open, the
      // read below would never see end of file, and the child would outlive a parent that died.
      close(down[1]);
      close(up[0]);
      TablePtr t;
      MemoPtr m;
      // The child opens handles of its own after the fork. A handle inherited from the fixture
      // would share the parent's open file, and with it the lock, so nothing would be refused.
      int16_t code = OpenTable(dir + "/VRN5.DBF", 1, t);
      if (code == 0) code = OpenMemoFile(dir + "/VRN5.DBT", 1, m);
      if (code == 0) code = what == 't' ? LockTable(t.get(), LockOnce) : LockMemoFile(m.get(), LockOnce);
      // Any nonzero code is sent as 1, so Start tells that the child failed but not with which
      // code.
      char answer = char(code == 0 ? 0 : 1);
      (void)!write(up[1], &answer, 1);
      char go;
      (void)!read(down[0], &go, 1);  // hold until told (or the parent goes away)
      if (what == 't') LockTable(t.get(), LockRelease); else LockMemoFile(m.get(), LockRelease);
      // _exit skips the exit handlers, static destructors and stdio buffers that the child copied
      // from the test process.
      _exit(0);
    }
    // With up[1] still open here, the read of the answer would hang if the child died early;
    // closed, it returns 0 bytes.
    close(down[0]);
    close(up[1]);
    ToChild = down[1];
    FromChild = up[0];
    // Preset to failure, so a child that dies without answering does not pass for a lock holder.
    char answer = 1;
    EXPECT_EQ(read(FromChild, &answer, 1), 1);
    return answer;
  }
  void Release() {
    char go = 'g';
    EXPECT_EQ(write(ToChild, &go, 1), 1);
    int status = 0;
    // Waiting for the exit makes sure the child has let go of its lock when Release returns; the
    // tests probe the region right after it.
    EXPECT_EQ(waitpid(Pid, &status, 0), Pid);
    close(ToChild);
    close(FromChild);
    Pid = -1;
  }
  // Covers a test that leaves early through a failed ASSERT: the child still gets its go byte and
  // is reaped.
  ~Holder() {
    if (Pid > 0) Release();
  }
};

struct Locks : ::testing::Test {
  TempDir Dir;
  TablePtr Table;
  MemoPtr Memo;
  void SetUp() override {
    std::string why;
    ASSERT_EQ(tools::CreateEmptyLog(Dir.Path.string(), why), 0) << why;
    // Mode 1 opens for sharing. A handle opened with mode 0 answers LockNotApplicable to each lock
    // kind, so the tests need shared ones.
    ASSERT_EQ(OpenTable(Dir.File("Vrn5.DBF"), 1, Table), 0);
    ASSERT_EQ(OpenMemoFile(Dir.File("Vrn5.DBT"), 1, Memo), 0);
  }
};

TEST_F(Locks, AnswersWhileAnotherProcessHoldsTheTableLock) {
  Holder other;
  ASSERT_EQ(other.Start(Dir.Path.string(), 't'), 0);
  EXPECT_EQ(LockTable(Table.get(), LockOnce), ErrLockRefused);
  // A refused attempt must leave the held flag clear, or the handle would believe it owns the
  // other process's lock.
  EXPECT_EQ(Table->LockFlags & TableLockHeld, 0);
  EXPECT_EQ(LockTable(Table.get(), LockProbe), ErrLockRefused);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockProbe), ErrRegionFree) << "the memo lock is separate";
  other.Release();
  EXPECT_EQ(LockTable(Table.get(), LockProbe), ErrRegionFree);
  EXPECT_EQ(LockTable(Table.get(), LockOnce), 0);
  // A probe through the handle that holds the table lock has a code of its own, ErrLockedHere; the
  // memo lock answers ErrAlreadyLocked in the same situation.
  EXPECT_EQ(LockTable(Table.get(), LockProbe), ErrLockedHere);
}

TEST_F(Locks, TheMemoLockCoversTheWholeFile) {
  Holder other;
  ASSERT_EQ(other.Start(Dir.Path.string(), 'm'), 0);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockOnce), ErrLockRefused);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockProbe), ErrLockRefused);
  // The reverse of the table test: a held memo lock leaves the table region free, so neither lock
  // blocks the other.
  EXPECT_EQ(LockTable(Table.get(), LockProbe), ErrRegionFree);
  other.Release();
  EXPECT_EQ(LockMemoFile(Memo.get(), LockProbe), ErrRegionFree);
}

TEST_F(Locks, LockWaitSleepsUntilTheHolderLetsGo) {
  Holder other;
  ASSERT_EQ(other.Start(Dir.Path.string(), 't'), 0);
  std::atomic<bool> released = false;
  std::thread letGo([&] {
    // The pause gives the main thread time to reach LockWait and go to sleep in it while the child
    // still holds the region.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
    other.Release();
  });
  EXPECT_EQ(LockTable(Table.get(), LockWait), 0);
  // The thread uses other and released by reference, so it must end before they go out of scope;
  // destroying a joinable std::thread would also terminate the program.
  letGo.join();
  EXPECT_TRUE(released) << "LockWait returned while the region was held";
  // A second wait on the handle that already holds the lock answers at once instead of sleeping on
  // its own lock.
  EXPECT_EQ(LockTable(Table.get(), LockWait), ErrAlreadyLocked);
}

TEST_F(Locks, HandleBookkeeping) {
  EXPECT_EQ(LockTable(Table.get(), LockOnce), 0);
  EXPECT_EQ(LockTable(Table.get(), LockOnce), ErrAlreadyLocked);
  EXPECT_EQ(LockTable(Table.get(), LockRelease), 0);
  EXPECT_EQ(LockTable(Table.get(), LockRelease), ErrNotLocked);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockWait), 0);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockProbe), ErrAlreadyLocked);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockRelease), 0);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockRelease), ErrNotLocked);
  for (int16_t kind : {int16_t(-1), int16_t(4), int16_t(99)}) {
    EXPECT_EQ(LockTable(Table.get(), kind), ErrBadLockKind);
    EXPECT_EQ(LockMemoFile(Memo.get(), kind), ErrBadLockKind);
  }
}

TEST_F(Locks, ReopeningTheMemoFileEndsItsLockAndSaysSo) {
  MemoPtr other;
  ASSERT_EQ(OpenMemoFile(Dir.File("VRN5.DBT"), 1, other), 0);
  ASSERT_EQ(LockMemoFile(Memo.get(), LockWait), 0);
  ASSERT_EQ(ReopenMemoFile(Memo.get()), 0);
  EXPECT_EQ(Memo->LockFlags & MemoLockHeld, 0) << "the lock ended with the old file";
  EXPECT_EQ(LockMemoFile(Memo.get(), LockRelease), ErrNotLocked);
  // Success through another handle shows that the region itself was freed by the reopening, not
  // just the flag in Memo.
  EXPECT_EQ(LockMemoFile(other.get(), LockOnce), 0);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockOnce), ErrLockRefused) << "held by the other handle";
  EXPECT_EQ(LockMemoFile(other.get(), LockRelease), 0);
  EXPECT_EQ(LockMemoFile(Memo.get(), LockOnce), 0);
}

TEST_F(Locks, AProbeSaysFreeOnlyWhenTheRegionWasReallyFree) {
  struct Case {
    int err;
    int failAt;  // 1: the probe's lock, 2: its unlock
  };
  for (Case c : {Case{ENOLCK, 1}, Case{EIO, 1}, Case{EBADF, 1}, Case{ENOLCK, 2}}) {
    FaultPlan plan;
    // FailAt counts the lock calls of one probe: the first takes the region, the second gives it
    // back. With 2 the region was free, yet the probe must still report the error.
    plan.FailAt[FaultPlan::Lock] = c.failAt;
    plan.Errno = c.err;
    ScopedFileSeam seam(FaultingFileSeam(plan));
    // Called once and kept, because a second probe would meet the plan at a different call count.
    const int16_t table = LockTable(Table.get(), LockProbe);
    EXPECT_EQ(table, CodeFromErrno(c.err)) << c.err << " at " << c.failAt;
    EXPECT_NE(table, ErrRegionFree);
  }
  OsFile closed;
  EXPECT_EQ(ApplyLockKind(closed, TableLockStart, TableLockLength, LockProbe), ErrFileNotOpen);
  // The seam ended with each round of the loop, so this probe reaches the real file again.
  EXPECT_EQ(LockTable(Table.get(), LockProbe), ErrRegionFree);
}

TEST_F(Locks, SingleUserHandlesNeverLock) {
  TablePtr single;
  MemoPtr singleMemo;
  ASSERT_EQ(OpenTable(Dir.File("VRN5.DBF"), 0, single), 0);
  ASSERT_EQ(OpenMemoFile(Dir.File("VRN5.DBT"), 0, singleMemo), 0);
  for (int16_t kind : {LockWait, LockOnce, LockRelease, LockProbe}) {
    EXPECT_EQ(LockTable(single.get(), kind), LockNotApplicable);
    EXPECT_EQ(LockMemoFile(singleMemo.get(), kind), LockNotApplicable);
  }
  EXPECT_EQ(LockTable(Table.get(), LockProbe), ErrRegionFree);
}

TEST_F(Locks, TwoHandlesInOneProcessExcludeEachOther) {
  TablePtr second;
  // Opened before Table takes its lock, since a shared open would wait for it. Mode 2 locks as
  // mode 1 does.
  ASSERT_EQ(OpenTable(Dir.File("VRN5.DBF"), 2, second), 0);
  ASSERT_EQ(LockTable(Table.get(), LockOnce), 0);
  // Locks owned by the process would grant this one; locks owned by the open file refuse it.
  EXPECT_EQ(LockTable(second.get(), LockOnce), ErrLockRefused);
  EXPECT_EQ(LockTable(Table.get(), LockRelease), 0);
  EXPECT_EQ(LockTable(second.get(), LockOnce), 0);
}

TEST_F(Locks, ClosingAnotherDescriptorOfTheFileKeepsTheLock) {
  ASSERT_EQ(LockTable(Table.get(), LockOnce), 0);
  // Reopening and closing the same file, as the program does after every change.
  TablePtr again;
  ASSERT_EQ(OpenTable(Dir.File("VRN5.DBF"), 0, again), 0);
  // With process-owned POSIX locks, closing any descriptor of a file drops all locks the process
  // has on it; this close is the step that would lose the lock.
  ASSERT_EQ(CloseTable(again), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // A shared open would wait for the lock at once; probe the region on a plain file.
    OsFile f;
    int16_t code = FileOpen(Dir.File("VRN5.DBF"), f);
    if (code == 0) code = ApplyLockKind(f, TableLockStart, TableLockLength, LockProbe);
    // An EXPECT in the child would not count in the parent's result, so the verdict travels as the
    // exit status.
    _exit(code == ErrLockRefused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was lost";
}

}  // namespace
