// The log restored under a running session (both files copied from a backup and renamed
// into place): the in-use lock follows the new data file, so vorpack, another process,
// refuses the log, and a delete marks only the record the user was shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/db_layer.h"
#include "db/log_open_guard.h"
#include "screen/text_ops.h"
#include "tests/db/db_test_support.h"

using namespace door;
using namespace dbtest;

namespace {

// Replaces each file of the log in dir by a copy of from's, as a restore does: copied
// beside it, then renamed over it.
void Restore(const TempDir& dir, const TempDir& from) {
  for (const char* name : {"VRN5.DBF", "VRN5.DBT"}) {
    std::filesystem::copy_file(from.File(name), dir.File(std::string(name) + ".new"));
    std::filesystem::rename(dir.File(std::string(name) + ".new"), dir.File(name));
  }
}

// A log of the given records (FN01 and memo "memo of " + FN01) in dir.
void WriteLog(const TempDir& dir, const std::vector<std::string>& names) {
  doortest::MakeEmptyLog(dir);
  LayerFixture f(dir, false);
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  for (const std::string& n : names) ASSERT_EQ(f.Append(n, "memo of " + n), 0);
  CloseDatabase(f.db, f.kit);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Whether the session notices the restore while it waits for a key or at its next
// operation, vorpack finds the restored log in use and changes nothing.
TEST(Restore, VorpackRefusesARestoredLogWhileTheSessionRuns) {
  enum Noticed { WhileIdle, AtTheNextOperation };
  for (Noticed when : {WhileIdle, AtTheNextOperation}) {
    for (bool shared : {false, true}) {
      const std::string what = std::string(when == WhileIdle ? "idle" : "operation") +
                               (shared ? " shared" : " single");
      TempDir dir, backup;
      WriteLog(dir, {"Ann", "Bob", "Cara"});
      WriteLog(backup, {"Ann", "Bob", "Cara"});
      LayerFixture f(dir, shared);
      ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
      ASSERT_EQ(f.Read(3), 0);
      Restore(dir, backup);
      if (when == WhileIdle) {
        FollowReplacedLog(f.db);
      } else {
        ASSERT_EQ(f.Append("Dan", "memo of Dan"), 0) << what;
      }
      const std::string dbf = doortest::ReadBytes(dir.File("VRN5.DBF"));
      const std::string dbt = doortest::ReadBytes(dir.File("VRN5.DBT"));
      const ProgramRun pack = RunIn(dir, VOR_VORPACK);
      EXPECT_EQ(pack.Exit, 1) << what << "\n" << pack.Output;
      EXPECT_TRUE(Contains(pack.Output, "The log is in use by another program")) << what;
      EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF")), dbf) << what;
      EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBT")), dbt) << what;
      const ProgramRun check = RunIn(dir, VOR_VORCHECK);
      EXPECT_EQ(check.Exit, 2) << what << "\n" << check.Output;
      EXPECT_TRUE(Contains(check.Output, "the log is in use")) << what;
      // Once the session has closed the log it packs.
      CloseDatabase(f.db, f.kit);
      EXPECT_EQ(RunIn(dir, VOR_VORPACK).Exit, 0) << what;
    }
  }
}

// The restored (here: packed) log holds another record where the shown one was: the
// delete is refused with the save's box and marks nothing; on a log restored as it was,
// the shown record is marked and no other.
TEST(Restore, ADeleteMarksOnlyTheRecordShown) {
  for (bool shared : {false, true}) {
    for (bool packedMeanwhile : {true, false}) {
      const std::string what =
          std::string(packedMeanwhile ? "packed" : "same") + (shared ? " shared" : " single");
      TempDir dir, backup;
      WriteLog(dir, {"Ann", "Bob", "Cara", "Dan", "Eve"});
      if (packedMeanwhile) {
        WriteLog(backup, {"Ann", "Cara", "Dan", "Eve"});  // Bob removed: Cara moved up
      } else {
        WriteLog(backup, {"Ann", "Bob", "Cara", "Dan", "Eve"});
      }
      LayerFixture f(dir, shared);
      ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
      ASSERT_EQ(f.Read(3), 0);
      ASSERT_EQ(f.db.LogEntry[FN01], Padded("Cara", 22));
      Restore(dir, backup);
      const std::string before = doortest::ReadBytes(dir.File("VRN5.DBF"));
      EXPECT_EQ(DeleteRecord(f.db, f.kit), 0) << what;
      if (packedMeanwhile) {
        EXPECT_FALSE(f.db.RecordUnchanged) << what;
        EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 48), " Values Not Saved! Someone Changed Your Record! ")
            << what;
        EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF")), before) << what << ": marked";
      } else {
        EXPECT_EQ(Contents(dir), (std::vector<std::string>{"Ann/memo of Ann", "Bob/memo of Bob",
                                                            "*", "Dan/memo of Dan",
                                                            "Eve/memo of Eve"}))
            << what;
      }
    }
  }
}
