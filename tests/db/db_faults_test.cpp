// The database layer when the files fail or change under it: faults at every write,
// sync, lock, open and close, files replaced under the session, damaged headers.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "db/db_layer.h"
#include "screen/text_ops.h"
#include "engine/file_faults.h"
#include "engine/file_seam.h"
#include "engine/region_lock.h"

#include "tests/db/db_test_support.h"

using namespace door;
using namespace dbtest;

// Each fault strikes one step of AppendEntry, which writes the memo text first and the record
// later. The numbers in the cases follow that order, so a write or sync added to AppendEntry
// shifts them. After the failure the session must show the error, keep both files open and hold no
// lock.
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
      // Calls are counted from the seam on, so the open and the buffer work above do not matter.
      // The inner scope takes the faults away before the checks.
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
    // The first session is still open here, so the locks can only be free because AppendEntry
    // released them.
    ASSERT_EQ(OpenDatabase(other.db, other.kit), 0);
    EXPECT_EQ(engine::LockTable(other.db.Table.get(), engine::LockOnce), 0) << c.message;
    EXPECT_EQ(engine::LockMemoFile(other.db.Memo.get(), engine::LockOnce), 0) << c.message;
  }
}

// Repeats each operation with the fault one call later each time. Record 2 must survive every run.
// A code of 0 demands the complete new log, any other code an error box and, for an append, still
// two records. What record 1 holds after a failed save or delete is left open.
TEST(Layer, FaultsAtEveryWriteAndSyncNeverReportWhatIsNotStored) {
  enum Op { Append, Save, Delete };
  for (Op op : {Append, Save, Delete}) {
    for (engine::FaultPlan::Kind kind : {engine::FaultPlan::Write, engine::FaultPlan::Sync}) {
      for (int err : {ENOSPC, EIO}) {
        // The loop has no upper bound; it ends after the first run in which the fault finds no
        // call to strike. An operation with four writes would run five times, the fifth without a
        // fault. Each run starts in a new directory, so no damage carries over.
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
            ASSERT_EQ(f.Read(1), 0);
          }
          // Taken after the preparation, so only a bell of the operation itself counts below.
          const int bells = f.kit.test->bells;
          engine::FaultPlan plan;
          plan.FailAt[kind] = at;
          plan.Errno = err;
          // A full disk may take part of a write before it refuses the rest, so the ENOSPC runs
          // ask for a short write too.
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
          // The seam counts into this plan, so Calls can be read after its scope has ended.
          const bool fired = plan.Calls[kind] >= at;
          // Read by directory, so the checks go by what reached the files and not by what the
          // session reports.
          const std::vector<std::string> log = Contents(dir);
          ASSERT_GE(log.size(), 2u) << what;
          EXPECT_EQ(log[1], "second/memo two") << what << ": an earlier record was hurt";
          // Also reached when the fault struck but the operation still returned 0; the log must be
          // complete all the same. A deleted record shows as "*".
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

// These faults come when record 3 is already in the log, while locks are released and files closed
// and reopened. An error code here could lead a user to enter the record again, so AppendEntry
// must return 0, set no DbError and ring no bell.
TEST(Layer, AFailureAfterTheRecordIsStoredStillReportsItAdded) {
  // Releasing a lock counts as a Lock call just as taking one does, which is why the memo lock's
  // release is call 3.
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
    // Without this check a case would pass unnoticed if AppendEntry made fewer calls than c.at.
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

// Only the refresh meets the fault, on its first open. Both later appends run without one and must
// succeed, which needs the session to open the memo file again by itself.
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

// A rename changes which file the name leads to, but a descriptor opened before still leads to the
// old one. A write through it would succeed and yet be missing from the log, so each operation has
// to notice the change first.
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
        // The copies hold the same two records, so the expected log differs from the old one only
        // by the operation.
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

// Each case makes one header number point past the end of its file. Opening and reading still
// work, but the append is refused before a byte is written. An append normally starts with the
// memo text, so the unchanged VRN5.DBT in the VRN5.DBF case shows that the record count is checked
// before that.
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
        // Closed before the bytes are changed, so this session cannot write its own header over
        // the damage.
        CloseDatabase(f.db, f.kit);
      }
      std::string bytes = doortest::ReadBytes(dir.File(c.file));
      // Lowest byte first: 15 is stored as 0F 00 00 00, 16777215 as FF FF FF 00.
      for (int i = 0; i < 4; ++i) bytes[size_t(c.at + i)] = char((c.value >> (8 * i)) & 0xFF);
      doortest::WriteBytes(dir.File(c.file), bytes);
      // Taken after the damage, so the comparisons below show only what the new session writes.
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

// An append reported as not added (the data file's sync, or its header write, failed)
// leaves nothing behind the count that reads as a record: vorcheck finds the log clean,
// --repair brings nothing back, vorpack packs it, and the next append is record 3.
TEST(Layer, AWithdrawnAppendStaysWithdrawnForCheckerAndPacker) {
  // Both faults come after write 3 has put the record into the file, so AppendEntry has something
  // to take back.
  struct Case {
    engine::FaultPlan::Kind kind;
    int at;  // counted from the start of AppendEntry
    const char* what;
  } cases[] = {
      {engine::FaultPlan::Sync, 2, "the data file's sync"},
      {engine::FaultPlan::Write, 4, "the header write of the record count"},
  };
  for (const Case& c : cases) {
    for (bool shared : {false, true}) {
      TempDir dir;
      doortest::MakeEmptyLog(dir);
      {
        LayerFixture f(dir, shared);
        TwoRecords(f);
        f.db.LogEntry.Clear();
        f.db.LogEntry.Set(FN01, "not added");
        ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
        f.SetMemo("memo three");
        engine::FaultPlan plan;
        plan.FailAt[c.kind] = c.at;
        {
          engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
          EXPECT_NE(AppendEntry(f.db, f.kit), 0) << c.what;
        }
        EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 29), " Values Not Appended to DBF! ") << c.what;
        // The programs below open the files themselves, so the session lets go of them first.
        CloseDatabase(f.db, f.kit);
      }
      const std::string what = std::string(c.what) + (shared ? " shared" : " single");
      const std::string dbf = doortest::ReadBytes(dir.File("VRN5.DBF"));
      EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 2u) << what;
      // Searches the whole file and not just the counted records, because bytes left behind the
      // count are what a repair could take for a record.
      EXPECT_EQ(dbf.find("not added"), std::string::npos) << what << ": its flag still reads";
      const ProgramRun check = RunIn(dir, VOR_VORCHECK);
      EXPECT_EQ(check.Exit, 0) << what << "\n" << check.Output;
      const ProgramRun repair = RunIn(dir, std::string(VOR_VORCHECK) + " --repair");
      EXPECT_EQ(repair.Exit, 0) << what << "\n" << repair.Output;
      // The repair must leave the data file byte for byte as it was; the memo file is not
      // compared.
      EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF")), dbf) << what;
      const ProgramRun pack = RunIn(dir, VOR_VORPACK);
      EXPECT_EQ(pack.Exit, 0) << what << "\n" << pack.Output;
      EXPECT_EQ(Contents(dir), (std::vector<std::string>{"first/memo one", "second/memo two"}))
          << what;
      // A new session on the packed log: the withdrawn record's number is given out again.
      LayerFixture later(dir, shared);
      ASSERT_EQ(OpenDatabase(later.db, later.kit), 0);
      EXPECT_EQ(later.Append("third", "memo three"), 0);
      EXPECT_EQ(later.db.CurrentRecNo, 3) << what;
    }
  }
}
