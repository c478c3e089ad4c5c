// The file layer: names found without regard to case, new files named as given, and the
// codes the system's failures become.
#include <cerrno>

#include "engine/file_faults.h"
#include "engine/file_seam.h"
#include "engine_fixture.h"

using namespace engine;
using namespace enginetest;

namespace {

// Runs the file calls against real files in a temporary directory, first directly and then with a
// replacement seam between them and the system. The seam makes chosen calls fail, stop early or
// move few bytes, and the tests check the returned code and the bytes on disk. A file is opened
// before the seam goes in, so only the later transfers meet the faults.
TEST(FileSeam, NamesAreMatchedWithoutRegardToCase) {
  TempDir dir;
  WriteBytes(dir.File("VRN5.DBF"), "data");
  std::string found;
  EXPECT_EQ(ResolveFileName(dir.File("Vrn5.dbf"), found), 0);
  EXPECT_EQ(found, dir.File("VRN5.DBF"));
  EXPECT_EQ(ResolveFileName(dir.File("VRN5.DBX"), found), ErrFileNotFound);
  // A missing folder has its own code, apart from a missing file in a folder that exists.
  EXPECT_EQ(ResolveFileName(dir.File("no/VRN5.DBF"), found), ErrPathNotFound);
  // The exact name wins when both spellings exist.
  WriteBytes(dir.File("Vrn5.DBF"), "other");
  EXPECT_EQ(ResolveFileName(dir.File("Vrn5.DBF"), found), 0);
  EXPECT_EQ(found, dir.File("Vrn5.DBF"));

  OsFile f;
  ASSERT_EQ(FileCreate(dir.File("Temp.DBT"), f), 0);
  EXPECT_EQ(f.Path, dir.File("Temp.DBT"));
  EXPECT_EQ(FileClose(f), 0);
  EXPECT_EQ(FileClose(f), ErrFileNotOpen);
  EXPECT_TRUE(std::filesystem::exists(dir.File("Temp.DBT")));
}

TEST(FileSeam, SystemFailuresBecomeFileSystemCodes) {
  struct Case {
    int err;
    int16_t code;
  };
  for (Case c : {Case{ENOENT, ErrFileNotFound}, Case{ENOTDIR, ErrPathNotFound},
                 Case{EMFILE, ErrTooManyOpenFiles}, Case{EACCES, ErrAccessDenied},
                 Case{ENOSPC, ErrWriteShort}, Case{EIO, ErrDeviceFault},
                 Case{EINVAL, ErrFileSystem}}) {
    TempDir dir;
    WriteBytes(dir.File("F"), "0123456789");
    OsFile f;
    ASSERT_EQ(FileOpen(dir.File("F"), f), 0);
    FaultPlan plan;
    plan.FailAt[FaultPlan::Write] = 1;
    plan.Errno = c.err;
    ScopedFileSeam seam(FaultingFileSeam(plan));
    EXPECT_EQ(FileWrite(f, 0, "x", 1), c.code) << c.err;
    // The system's own number stays readable after it has been turned into an engine code.
    EXPECT_EQ(LastOsError(), c.err);
  }
}

TEST(FileSeam, ReadsAndWritesResumeAfterSignalsAndShortTransfers) {
  TempDir dir;
  WriteBytes(dir.File("F"), std::string(100, 'a'));
  OsFile f;
  ASSERT_EQ(FileOpen(dir.File("F"), f), 0);
  FileSeam base = RealFileSeam();
  FileSeam s = base;
  int calls = 0;
  // Every other call is interrupted; the others move at most 7 bytes.
  s.PRead = [&](int fd, void* b, size_t n, off_t o) -> ssize_t {
    if (++calls % 2) { errno = EINTR; return -1; }
    return base.PRead(fd, b, std::min<size_t>(n, 7), o);
  };
  s.PWrite = [&](int fd, const void* b, size_t n, off_t o) -> ssize_t {
    if (++calls % 2) { errno = EINTR; return -1; }
    return base.PWrite(fd, b, std::min<size_t>(n, 7), o);
  };
  ScopedFileSeam seam(s);
  // At 7 bytes a transfer, 50 bytes need at least eight, each preceded by an interruption; the
  // offset must advance by what was moved.
  EXPECT_EQ(FileWrite(f, 10, std::string(50, 'b').data(), 50), 0);
  std::string back(100, '\0');
  EXPECT_EQ(FileReadExact(f, 0, back.data(), 100), 0);
  EXPECT_EQ(back, std::string(10, 'a') + std::string(50, 'b') + std::string(40, 'a'));
  // Only 10 bytes remain from offset 90, so asking for 20 must end at the file's end and not retry
  // forever.
  EXPECT_EQ(FileReadExact(f, 90, back.data(), 20), ErrReadShort);
}

}  // namespace
