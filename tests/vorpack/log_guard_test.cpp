// The file seam's pieces the switch and the in-use lock stand on: shared locks beside
// each other but not beside an exclusive one, a rename that never replaces, a folder
// sync; and the guards' names.
#include <gtest/gtest.h>

#include "engine/db_errors.h"
#include "engine/dbf_table.h"
#include "engine/region_lock.h"
#include "db/new_log.h"
#include "engine/file_seam.h"
#include "engine/log_guard.h"
#include "tests/common/test_files.h"

namespace {

using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

TEST(Guards, SharedLocksStandTogetherButNeverBesideAnExclusiveOne) {
  TempDir dir;
  const std::string name = dir.File("VRN5.DBF");
  WriteBytes(name, "x");
  // Three separate opens of one file in one process. The locks have to conflict between handles
  // for this test to work, so they belong to the open file and not to the process.
  engine::OsFile a, b, c;
  ASSERT_EQ(engine::FileOpen(name, a), 0);
  ASSERT_EQ(engine::FileOpen(name, b), 0);
  ASSERT_EQ(engine::FileOpen(name, c), 0);
  const uint32_t at = engine::InUseLockStart;
  EXPECT_EQ(engine::FileLockRegionShared(a, at, 1), 0);
  EXPECT_EQ(engine::FileLockRegionShared(b, at, 1), 0);
  EXPECT_EQ(engine::FileLockRegion(c, at, 1, false), engine::ErrLockViolation);
  // Closing a handle must give up its lock: the exclusive lock refused above is granted once both
  // shared holders are gone.
  engine::FileClose(a);
  engine::FileClose(b);
  EXPECT_EQ(engine::FileLockRegion(c, at, 1, false), 0);
  ASSERT_EQ(engine::FileOpen(name, a), 0);
  EXPECT_EQ(engine::FileLockRegionShared(a, at, 1), engine::ErrLockViolation);
  // The table lock's bytes are another region.
  EXPECT_EQ(engine::FileLockRegion(a, 4, 4, false), 0);
}

// A claim holds the in-use byte only, so the claimant opens the table in shared mode
// (which takes the table lock a moment); the table and memo locks are held on request.
TEST(Guards, AClaimHoldsTheTableAndMemoLocksOnlyWhenAsked) {
  TempDir dir;
  std::string why;
  ASSERT_EQ(tools::CreateEmptyLog(dir.Path.string(), why), 0) << why;
  engine::LogGuard claim;
  ASSERT_EQ(engine::ClaimLogAlone(dir.File("VRN5.DBF"), claim), 0);
  engine::TablePtr table;
  // Opening must work while the claim stands. If the claim already held the table lock, the
  // claimant would shut itself out here.
  ASSERT_EQ(engine::OpenTable(dir.File("VRN5.DBF"), 1, table), 0);
  ASSERT_EQ(engine::CloseTable(table), 0);
  engine::OsFile data, memo;
  ASSERT_EQ(engine::FileOpen(dir.File("VRN5.DBF"), data), 0);
  ASSERT_EQ(engine::FileOpen(dir.File("VRN5.DBT"), memo), 0);
  // Tries the lock through a handle that is not the claim's and gives it back at once, so that
  // asking does not itself block the next step.
  auto free = [&](const engine::OsFile& f, uint32_t start, uint32_t length) {
    const int16_t code = engine::FileLockRegion(f, start, length, false);
    if (code == 0) engine::FileUnlockRegion(f, start, length);
    return code == 0;
  };
  EXPECT_TRUE(free(data, engine::TableLockStart, engine::TableLockLength));
  // Adds the table and memo locks to the same guard. The in-use byte stays held, and the one
  // ReleaseLogGuard below gives up all three.
  ASSERT_EQ(engine::HoldLogLocks(claim), 0);
  EXPECT_FALSE(free(data, engine::TableLockStart, engine::TableLockLength));
  EXPECT_FALSE(free(memo, engine::MemoLockStart, engine::MemoLockLength));
  EXPECT_FALSE(free(data, engine::InUseLockStart, engine::InUseLockLength));
  engine::ReleaseLogGuard(claim);
  EXPECT_TRUE(free(data, engine::TableLockStart, engine::TableLockLength));
  EXPECT_TRUE(free(memo, engine::MemoLockStart, engine::MemoLockLength));
  EXPECT_TRUE(free(data, engine::InUseLockStart, engine::InUseLockLength));
}

// A refusal must leave both files with their old contents, since a plain rename would silently
// replace the target. After the rename to c the source is gone, so the next try fails with file
// not found.
TEST(Guards, RenameNoReplaceRefusesAnExistingTargetAndChangesNothing) {
  TempDir dir;
  WriteBytes(dir.File("a"), "first");
  WriteBytes(dir.File("b"), "second");
  EXPECT_EQ(engine::FileRenameNoReplace(dir.File("a"), dir.File("b")), engine::ErrTargetExists);
  EXPECT_EQ(ReadBytes(dir.File("a")), "first");
  EXPECT_EQ(ReadBytes(dir.File("b")), "second");
  EXPECT_EQ(engine::FileRenameNoReplace(dir.File("a"), dir.File("c")), 0);
  EXPECT_EQ(ReadBytes(dir.File("c")), "first");
  EXPECT_EQ(engine::FileRenameNoReplace(dir.File("a"), dir.File("d")), engine::ErrFileNotFound);
  EXPECT_EQ(engine::FileSyncFolder(dir.Dir()), 0);
  EXPECT_EQ(engine::FileSyncFolder(dir.File("missing")), engine::ErrFileNotFound);
}

// The memo name follows the letter case of the data file's extension: .dbf gives .dbt. A dot in a
// folder name is not taken for an extension, so "/a.b/VRN5" gets .DBT added. The journal name is
// put in capitals, the folder before it left alone.
TEST(Guards, NamesBesideTheDataFile) {
  EXPECT_EQ(engine::MemoFileFor("/logs/VRN5.DBF"), "/logs/VRN5.DBT");
  EXPECT_EQ(engine::MemoFileFor("vrn5.dbf"), "vrn5.dbt");
  EXPECT_EQ(engine::MemoFileFor("/a.b/VRN5"), "/a.b/VRN5.DBT");
  EXPECT_EQ(engine::PackJournalName("/logs/Vrn5.DBF"), "/logs/VRN5.PKJ");
  EXPECT_EQ(engine::PackJournalName("Vrn5.DBF"), "VRN5.PKJ");
  TempDir dir;
  EXPECT_FALSE(engine::PackSwitchPending(dir.File("VRN5.DBF")));
  // An empty file in small letters is enough: the switch counts as pending because the journal
  // exists, whatever its letter case and before anything is read from it.
  WriteBytes(dir.File("vrn5.pkj"), "");
  EXPECT_TRUE(engine::PackSwitchPending(dir.File("VRN5.DBF")));
}

}  // namespace
