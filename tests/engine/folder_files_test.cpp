// Work files inside a folder: what is already under a name is never followed or
// replaced, and removing a name takes the entry itself.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/db_errors.h"
#include "engine/file_faults.h"
#include "engine/folder_files.h"
#include "tests/common/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace engine;
using testfiles::TempDir;

// Plants an entry that is no plain file under the name "W", then creates, opens, inspects or
// removes that name through an open folder handle. A second directory stands for everything
// outside the folder, and its contents show whether a link was followed. Later tests check file
// modes and send injected faults through the same calls.
struct Planted {
  const char* What;
  void (*Plant)(const TempDir& dir, const TempDir& outside);
};

// Each entry sits at "W" in the work folder. The first link's target does not exist, so following
// it on a create would make a new file outside; the second leads to a file whose bytes could be
// lost.
const Planted kPlanted[] = {
    {"a dangling link",
     [](const TempDir& d, const TempDir& o) { fs::create_symlink(o.File("new"), d.File("W")); }},
    {"a link to a file outside",
     [](const TempDir& d, const TempDir& o) { fs::create_symlink(o.File("precious"), d.File("W")); }},
    {"a folder", [](const TempDir& d, const TempDir&) { fs::create_directory(d.File("W")); }},
    {"a fifo", [](const TempDir& d, const TempDir&) { ASSERT_EQ(mkfifo(d.File("W").c_str(), 0600), 0); }},
};

TEST(FolderFiles, ANameAlreadyTakenIsRefusedAndNothingOutsideIsTouched) {
  for (const Planted& p : kPlanted) {
    SCOPED_TRACE(p.What);
    TempDir dir, outside;
    testfiles::WriteBytes(outside.File("precious"), "keep me");
    p.Plant(dir, outside);
    OsFolder folder;
    ASSERT_EQ(FolderOpen(dir.Path.string(), folder), 0);
    OsFile file;
    EXPECT_EQ(FileCreateAt(folder, "W", 0600, file), ErrTargetExists);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(testfiles::ReadBytes(outside.File("precious")), "keep me");
    EXPECT_FALSE(fs::exists(outside.File("new")));
    // The fifo has nothing at its other end, so an open that waited for a partner would hang the
    // test.
    EXPECT_NE(FileOpenAt(folder, "W", file), 0) << "an open of a name that is no plain file";
    EXPECT_FALSE(file.IsOpen());
    FolderClose(folder);
  }
}

TEST(FolderFiles, RemovingALinkRemovesTheLinkNotItsFile) {
  TempDir dir, outside;
  testfiles::WriteBytes(outside.File("precious"), "keep me");
  fs::create_symlink(outside.File("precious"), dir.File("W"));
  OsFolder folder;
  ASSERT_EQ(FolderOpen(dir.Path.string(), folder), 0);
  EntryKind kind;
  ASSERT_EQ(EntryKindAt(folder, "W", kind), 0);
  EXPECT_EQ(kind, EntryKind::Link);
  EXPECT_EQ(FileRemoveAt(folder, "W"), 0);
  // is_symlink looks at the entry itself, whereas exists would follow the link to the file
  // outside.
  EXPECT_FALSE(fs::is_symlink(dir.File("W")));
  EXPECT_EQ(testfiles::ReadBytes(outside.File("precious")), "keep me");
  EXPECT_EQ(FileRemoveAt(folder, "W"), ErrFileNotFound);
  // A missing name is an answer here, not an error: the call returns 0 and the kind says Missing.
  ASSERT_EQ(EntryKindAt(folder, "W", kind), 0);
  EXPECT_EQ(kind, EntryKind::Missing);
  FolderClose(folder);
}

TEST(FolderFiles, ANewFileTakesTheModeAskedAndTheFolderOpensNoLink) {
  TempDir dir, outside;
  OsFolder folder;
  ASSERT_EQ(FolderOpen(dir.Path.string(), folder), 0);
  OsFile file;
  // The umask would take bits away from the mode asked for. It belongs to the whole process, so it
  // is put back after the create.
  const mode_t old = umask(0);
  ASSERT_EQ(FileCreateAt(folder, "W", 0640, file), 0);
  umask(old);
  EXPECT_EQ(file.Path, dir.File("W"));
  ASSERT_EQ(FileSetMode(file, 0600), 0);
  struct stat st;
  ASSERT_EQ(EntryStatAt(folder, "W", st), 0);
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  FileClose(file);
  FolderClose(folder);
  fs::create_directory_symlink(outside.Path, dir.File("linked"));
  EXPECT_NE(FolderOpen(dir.File("linked"), folder), 0);
}

TEST(FolderFiles, FaultsReachTheFolderCalls) {
  TempDir dir;
  OsFolder folder;
  ASSERT_EQ(FolderOpen(dir.Path.string(), folder), 0);
  FaultPlan plan;
  plan.FailAt[FaultPlan::Open] = 1;
  plan.FailAt[FaultPlan::Attr] = 1;
  // The folder is opened before the seam is installed, so the create makes the first counted Open.
  // Each fault hits one call: the first create fails, the second succeeds, and then the first Attr
  // call fails.
  ScopedFileSeam seam(FaultingFileSeam(plan));
  OsFile file;
  EXPECT_EQ(FileCreateAt(folder, "W", 0600, file), ErrDeviceFault);
  EXPECT_FALSE(fs::exists(dir.File("W")));
  ASSERT_EQ(FileCreateAt(folder, "W", 0600, file), 0);
  EXPECT_EQ(FileSetMode(file, 0600), ErrDeviceFault);
  FileClose(file);
  FolderClose(folder);
}

}  // namespace
