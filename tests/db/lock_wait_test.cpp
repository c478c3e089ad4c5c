// A write that waits for another user's lock gives up when the program is told to end
// (SIGHUP, SIGTERM): the operation is abandoned with nothing written.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "db/db_layer.h"
#include "tests/vorlan/door_fixture.h"
#include "engine/db_errors.h"
#include "engine/file_seam.h"
#include "engine/region_lock.h"

using namespace door;
using doortest::LayerFixture;
using doortest::TempDir;

namespace {

// An empty handler is enough. A caught signal makes a blocked lock call return early, whereas an
// ignored one would not, and the default action of SIGUSR1 would end the whole test process.
void NoOp(int) {}

// Runs op while another open of the log holds both locks; after 100 ms the "hang-up"
// flag goes up and a signal interrupts the wait (again and again, so a signal that came
// just before the wait began cannot be missed).
std::int16_t RunWhileLocked(LayerFixture& holder, const std::function<std::int16_t()>& op) {
  // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return void. The
  // memo lock comes before the table lock, the order AppendEntry also takes them in.
  EXPECT_EQ(engine::LockMemoFile(holder.db.Memo.get(), engine::LockOnce), 0);
  EXPECT_EQ(engine::LockTable(holder.db.Table.get(), engine::LockOnce), 0);
  struct sigaction sa {}, old {};
  sa.sa_handler = NoOp;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart, as the terminal's hang-up handler
  sigaction(SIGUSR1, &sa, &old);
  std::atomic<bool> hungUp{false}, done{false};
  engine::SetLockWaitAbandon([&] { return hungUp.load(); });
  // Taken here, on the thread that will run op. Inside the lambda pthread_self() would name the
  // signaller, and the signals would go to the wrong thread.
  const pthread_t waiter = pthread_self();
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The flag goes up before the first signal, so the wait that the signal interrupts already
    // finds it true and can give up.
    hungUp = true;
    while (!done) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::int16_t code = op();
  // Set before the join, since the signaller loops until it sees this flag and the join would
  // otherwise not return.
  done = true;
  signaller.join();
  // The callback refers to the local hungUp, so it must be taken out before this function returns.
  // The old signal action comes back only after the join: a late SIGUSR1 would otherwise meet
  // whatever action was there before.
  engine::SetLockWaitAbandon({});
  sigaction(SIGUSR1, &old, nullptr);
  engine::LockTable(holder.db.Table.get(), engine::LockRelease);
  engine::LockMemoFile(holder.db.Memo.get(), engine::LockRelease);
  return code;
}

}  // namespace

TEST(LockWait, AWriteWaitingForALockIsAbandonedOnHangUpWithNothingWritten) {
  struct Case {
    const char* what;
    std::function<std::int16_t(LayerFixture&)> op;
  } cases[] = {
      {"append",
       [](LayerFixture& f) {
         f.db.LogEntry.Set(FN01, "second");
         PutEntryToBuffer(f.db, f.kit);
         f.SetMemo("a memo that must not be written");
         return AppendEntry(f.db, f.kit);
       }},
      {"save",
       [](LayerFixture& f) {
         f.db.LogEntry.Set(FN01, "changed");
         PutEntryToBuffer(f.db, f.kit);
         f.SetMemo("changed memo");
         return SaveEntry(f.db, f.kit);
       }},
      {"delete", [](LayerFixture& f) { return DeleteRecord(f.db, f.kit); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    doortest::MakeEmptyLog(dir);
    LayerFixture user(dir, true), holder(dir, true);
    ASSERT_EQ(OpenDatabase(user.db, user.kit), 0);
    ASSERT_EQ(user.Append("first", "memo one"), 0);
    ASSERT_EQ(user.Read(1), 0);
    user.db.MemoRef = user.db.LogEntry[MEMOFLD];
    ASSERT_EQ(OpenDatabase(holder.db, holder.kit), 0);
    // Both files are read after the two opens and the first append, so any difference found later
    // comes from the operation under test.
    const std::string dbf = doortest::ReadBytes(dir.File("VRN5.DBF"));
    const std::string dbt = doortest::ReadBytes(dir.File("VRN5.DBT"));

    const auto start = std::chrono::steady_clock::now();
    // The holder keeps both locks until op has returned, so op cannot get through by obtaining
    // them; giving up is its way out. That should happen soon after the 100 ms mark, far below the
    // five seconds allowed.
    const std::int16_t code = RunWhileLocked(holder, [&] { return c.op(user); });
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(code, engine::ErrWaitAbandoned) << c.what;
    EXPECT_LT(waited, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF")), dbf) << c.what << ": nothing written";
    EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBT")), dbt) << c.what << ": nothing written";
    CloseDatabaseQuietly(user.db);
    CloseDatabase(holder.db, holder.kit);
  }
}

TEST(LockWait, WithoutAHangUpTheWaitGoesOnUntilTheLockIsFree) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture user(dir, true), holder(dir, true);
  ASSERT_EQ(OpenDatabase(user.db, user.kit), 0);
  ASSERT_EQ(OpenDatabase(holder.db, holder.kit), 0);
  // Only the table lock is held, so the append gets as far as waiting for the table.
  ASSERT_EQ(engine::LockTable(holder.db.Table.get(), engine::LockOnce), 0);
  // The callback is installed but answers false, so having one does not by itself end a wait. The
  // append must outlast the 100 ms and then write its record, which the header count of 1
  // confirms.
  engine::SetLockWaitAbandon([] { return false; });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine::LockTable(holder.db.Table.get(), engine::LockRelease);
  });
  EXPECT_EQ(user.Append("waited", "memo"), 0);
  releaser.join();
  engine::SetLockWaitAbandon({});
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 1u);
  CloseDatabase(user.db, user.kit);
  CloseDatabase(holder.db, holder.kit);
}
