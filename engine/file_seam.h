// The engine's only road to the operating system: files, positioned I/O, byte-range locks
// and durability, behind one replaceable table of functions so that tests can make any
// call fail (engine/file_faults.h) without touching the engine.
//
// The seam functions keep the system-call conventions (-1 or a negative count, errno set).
// The File* helpers on top of them return engine codes: 0, or a file-system code 1..255
// (2 not found, 3 path not found, 4 too many open files, 5 access denied, 6 bad handle,
// 33 region held through another open file, 100 read came up short, 101 write came up
// short / disk full, 103 file not open, 162 device I/O error, 255 anything else). The errno
// of the last failure is kept for messages (LastOsError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace engine {

struct FileSeam {
  std::function<int(const char* path, int flags, mode_t mode)> Open;
  std::function<int(int fd)> Close;
  std::function<ssize_t(int fd, void* buf, size_t count, off_t offset)> PRead;
  std::function<ssize_t(int fd, const void* buf, size_t count, off_t offset)> PWrite;
  std::function<int(int fd, off_t length)> Truncate;
  std::function<int(int fd)> DataSync;
  // fcntl with F_OFD_SETLK / F_OFD_SETLKW; the helpers retry EINTR themselves.
  std::function<int(int fd, int cmd, struct flock* lock)> Lock;
  std::function<int(int fd, struct stat* st)> Stat;
  std::function<int(const char* path, struct stat* st)> StatPath;
  std::function<int(const char* from, const char* to)> Rename;
  std::function<int(const char* path)> Unlink;
  // Names in a directory (without "." and ".."); 0 or -1 with errno.
  std::function<int(const char* dir, std::vector<std::string>& names)> ListDirectory;
  // Renames, refusing (EEXIST) when the target exists; 0 or -1 with errno.
  std::function<int(const char* from, const char* to)> RenameNoReplace;
  // Makes a directory's entries durable (fsync of the directory); 0 or -1 with errno.
  std::function<int(const char* dir)> SyncDirectory;
  // The calls on names inside an open folder (engine/folder_files.h): openat, unlinkat,
  // fstatat, and the owner and mode of an open file (fchown, fchmod).
  std::function<int(int dirFd, const char* name, int flags, mode_t mode)> OpenAt;
  std::function<int(int dirFd, const char* name, int flags)> UnlinkAt;
  std::function<int(int dirFd, const char* name, struct stat* st, int flags)> StatAt;
  std::function<int(int fd, mode_t mode)> ChangeMode;
  std::function<int(int fd, uid_t owner, gid_t group)> ChangeOwner;
};

// The seam onto the real system calls.
FileSeam RealFileSeam();
// The seam every helper below goes through; starts as RealFileSeam().
FileSeam& ActiveFileSeam();

// Installs a seam for the lifetime of the object and restores the previous one after.
struct ScopedFileSeam {
  explicit ScopedFileSeam(FileSeam seam);
  ~ScopedFileSeam();
  ScopedFileSeam(const ScopedFileSeam&) = delete;
  ScopedFileSeam& operator=(const ScopedFileSeam&) = delete;
  FileSeam Saved;
};

// An open file. Fd is -1 when closed; Path is the name actually opened.
struct OsFile {
  int Fd = -1;
  std::string Path;
  bool IsOpen() const { return Fd >= 0; }
};

// Maps an errno value onto a file-system code (see above).
int16_t CodeFromErrno(int err);
// errno of the most recent failed helper call (0 if none failed yet, or if it failed
// without a system error: a read that met the end of the file).
int LastOsError();
// Keeps err as the last failure (LastOsError) and gives its code: for helpers built on
// the seam outside this file.
int16_t FailWithErrno(int err);

// Finds an existing file: the exact name, or else the one name in its directory that
// equals it without regard to letter case (the first in byte order if several do).
// Gives the name found in actual; 2 when there is none, 3 when the directory is missing.
int16_t ResolveFileName(std::string_view name, std::string& actual);

// Opens an existing file for reading and writing, found as ResolveFileName does.
// On failure file stays closed.
int16_t FileOpen(std::string_view name, OsFile& file);
// Creates the file with the name as given, or empties an existing one; read-write.
int16_t FileCreate(std::string_view name, OsFile& file);
// Closes the file (Fd becomes -1 whatever the answer); 103 when it was not open.
int16_t FileClose(OsFile& file);

// Reads up to count bytes at offset; got tells how many came. End of file is not an error.
int16_t FileRead(const OsFile& file, int64_t offset, void* buf, size_t count, size_t& got);
// Reads exactly count bytes at offset; 100 when the file ends first.
int16_t FileReadExact(const OsFile& file, int64_t offset, void* buf, size_t count);
// Writes count bytes at offset; 101 when fewer could be written.
int16_t FileWrite(const OsFile& file, int64_t offset, const void* buf, size_t count);
int16_t FileTruncate(const OsFile& file, int64_t length);
// Makes the file's written data durable (fdatasync).
int16_t FileSync(const OsFile& file);
int16_t FileSize(const OsFile& file, int64_t& size);
// What one status call of an open file tells: which file it is and how long.
struct FileFacts {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = -1;
  bool SameFile(const FileFacts& o) const { return Device == o.Device && Inode == o.Inode; }
};
// The facts of the open file (one status call).
int16_t FileFactsOf(const OsFile& file, FileFacts& facts);
// Whether name (found as ResolveFileName does) is still the file open in file (same
// device and inode); same is false when the name is gone or names another file. With
// open, the open file's facts from the same status call (Size -1 when the name is gone).
int16_t FileIsNamed(const OsFile& file, std::string_view name, bool& same,
                    FileFacts* open = nullptr);

// Exclusive lock of [start, start + length) owned by this open file (not by the process),
// so closing another descriptor of the same file keeps it. wait false: one attempt, 33
// when the region is held through another open file; wait true: sleeps in the kernel
// until the region is free (interrupted waits are resumed).
int16_t FileLockRegion(const OsFile& file, uint32_t start, uint32_t length, bool wait);
// A waiting lock call gives up with 587 (ErrWaitAbandoned) when this answers true: asked
// before the wait and whenever a signal interrupts it (the program's hang-up flag). Empty
// (the default): waits are resumed until the region is free.
void SetLockWaitAbandon(std::function<bool()> abandon);
int16_t FileUnlockRegion(const OsFile& file, uint32_t start, uint32_t length);

// Renames an existing file (found as ResolveFileName does) to the name as given,
// replacing a file of that exact name.
int16_t FileRename(std::string_view from, std::string_view to);
// Deletes an existing file, found as ResolveFileName does.
int16_t FileDelete(std::string_view name);

// --- For the pack switch and the in-use lock ---

// Shared (read) lock of [start, start + length) owned by this open file, one attempt:
// any number of open files may hold it together; 33 while the region is held
// exclusively through another open file.
int16_t FileLockRegionShared(const OsFile& file, uint32_t start, uint32_t length);
// Renames an existing file (found as ResolveFileName does) to the name as given, but
// never over an existing file: ErrTargetExists (570) then, and nothing changes. Atomic
// where the system can refuse in the rename itself; elsewhere a hard link and an unlink
// (for a moment both names exist), or where the file system has no links, a look for
// the target before a plain rename.
int16_t FileRenameNoReplace(std::string_view from, std::string_view to);
// Makes the folder's entries (creations, renames, deletions) durable. An empty folder
// is the current directory. File systems that cannot sync a folder count as done.
int16_t FileSyncFolder(std::string_view folder);

}  // namespace engine
