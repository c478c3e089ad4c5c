// The real system calls behind the file seam, and the code-returning helpers over it.
#include "engine/file_seam.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "engine/db_errors.h"

namespace engine {

namespace {

// The errno behind the latest failure. Success does not reset it, and neither do ErrFileNotOpen
// and ErrWaitAbandoned, so it says something only right after a failure that came from a system
// call.
int g_lastOsError = 0;

}  // namespace

// Keeps the errno before mapping it, since several share one code: EACCES and EROFS both become
// ErrAccessDenied, and LastOsError still tells them apart.
int16_t FailWithErrno(int err) {
  g_lastOsError = err;
  return CodeFromErrno(err);
}

namespace {

int16_t Fail(int err) { return FailWithErrno(err); }

// The names come in whatever order the system gives them; ResolveFileName sorts them. When the
// folder cannot be opened, names is left as it was.
int ListDirectoryReal(const char* dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir);
  if (d == nullptr) return -1;
  names.clear();
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return 0;
}

// Folds only a-z, whatever the locale: "memo.dbt" equals "MEMO.DBT", but bytes above 0x7F must
// match exactly.
bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Opens with the seam, resuming after signals.
int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  // O_CLOEXEC keeps the descriptor from leaking into programs this process starts. The mode
  // matters only when flags contains O_CREAT.
  int fd;
  do {
    fd = ActiveFileSeam().Open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The errno values that mean the kernel or file system does not offer the call, as opposed to the
// operation having failed. Only these let the callers fall back or carry on.
bool Unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// Tries three ways in turn and moves on only when the current one is not available here. An
// existing target ends in -1 with EEXIST, which FileRenameNoReplace turns into ErrTargetExists.
int RenameNoReplaceReal(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (!Unsupported(errno)) return -1;
  // No refusing rename here (older kernels, some network file systems): a link refuses
  // an existing target just as well.
  if (::link(from, to) == 0) return ::unlink(from);
  // link answers EPERM on file systems without hard links, so here it counts as unsupported too.
  if (errno != EPERM && !Unsupported(errno)) return -1;
  // No links either (FAT, some shares): look first. The callers hold the log alone.
  struct stat st;
  // lstat rather than stat, so that a symbolic link pointing nowhere still counts as an existing
  // target.
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  // Only ENOENT shows that the name is free; after another error the target may exist, so nothing
  // is renamed.
  if (errno != ENOENT) return -1;
  return ::rename(from, to);
}

// Syncing the folder itself is what makes a create, rename or delete in it durable; syncing the
// file covers its contents.
int SyncDirectoryReal(const char* dir) {
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = ::fsync(fd);
  // Saved because close may overwrite errno, which the caller reads after a -1.
  const int err = errno;
  ::close(fd);
  if (r != 0 && Unsupported(err)) r = 0;  // a folder that cannot be synced
  errno = err;
  return r;
}

// A function-local static is built on first use, so code running during start-up already finds the
// real seam in place.
FileSeam& SeamSlot() {
  static FileSeam seam = RealFileSeam();
  return seam;
}

}  // namespace

FileSeam RealFileSeam() {
  // open and fcntl are variadic C functions; the lambdas give them the fixed parameter lists the
  // seam needs.
  FileSeam s;
  s.Open = [](const char* p, int f, mode_t m) { return ::open(p, f, m); };
  s.Close = [](int fd) { return ::close(fd); };
  s.PRead = [](int fd, void* b, size_t n, off_t o) { return ::pread(fd, b, n, o); };
  s.PWrite = [](int fd, const void* b, size_t n, off_t o) { return ::pwrite(fd, b, n, o); };
  s.Truncate = [](int fd, off_t len) { return ::ftruncate(fd, len); };
  s.DataSync = [](int fd) { return ::fdatasync(fd); };
  s.Lock = [](int fd, int cmd, struct flock* l) { return ::fcntl(fd, cmd, l); };
  s.Stat = [](int fd, struct stat* st) { return ::fstat(fd, st); };
  s.StatPath = [](const char* p, struct stat* st) { return ::stat(p, st); };
  s.Rename = [](const char* a, const char* b) { return ::rename(a, b); };
  s.Unlink = [](const char* p) { return ::unlink(p); };
  s.ListDirectory = ListDirectoryReal;
  s.RenameNoReplace = RenameNoReplaceReal;
  s.SyncDirectory = SyncDirectoryReal;
  s.OpenAt = [](int d, const char* n, int f, mode_t m) { return ::openat(d, n, f, m); };
  s.UnlinkAt = [](int d, const char* n, int f) { return ::unlinkat(d, n, f); };
  s.StatAt = [](int d, const char* n, struct stat* st, int f) { return ::fstatat(d, n, st, f); };
  s.ChangeMode = [](int fd, mode_t m) { return ::fchmod(fd, m); };
  s.ChangeOwner = [](int fd, uid_t u, gid_t g) { return ::fchown(fd, u, g); };
  return s;
}

FileSeam& ActiveFileSeam() { return SeamSlot(); }

// Takes the current seam out of the slot and puts the new one in; the destructor puts the old one
// back. Nested seams must therefore end in reverse order of creation, or the wrong one stays
// active.
ScopedFileSeam::ScopedFileSeam(FileSeam seam) : Saved(std::move(SeamSlot())) {
  SeamSlot() = std::move(seam);
}
ScopedFileSeam::~ScopedFileSeam() { SeamSlot() = std::move(Saved); }

// 0 maps to 0, which callers read as success, so errno must be passed on before another call can
// change it. Values without a case of their own, such as EINVAL and EEXIST, become ErrFileSystem.
int16_t CodeFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return ErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return ErrPathNotFound;
    case EMFILE: case ENFILE: return ErrTooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return ErrAccessDenied;
    case EBADF: return ErrInvalidHandle;
    case EAGAIN: return ErrLockViolation;
    case ENOSPC: case EDQUOT: case EFBIG: return ErrWriteShort;
    case EIO: return ErrDeviceFault;
    default: return ErrFileSystem;
  }
}

int LastOsError() { return g_lastOsError; }

// An exact match wins without listing the folder. Only the last path component is matched without
// regard to case; the folder part must be spelled as stored. When nothing matches, actual holds
// the name as given.
int16_t ResolveFileName(std::string_view name, std::string& actual) {
  actual.assign(name);
  struct stat st;
  if (ActiveFileSeam().StatPath(actual.c_str(), &st) == 0) return 0;
  if (errno != ENOENT) return Fail(errno);
  size_t slash = name.rfind('/');
  // "data/memo.dbt" gives dir "data/" and base "memo.dbt". A name without a slash is looked up in
  // ".", but the result stays a bare name without "./".
  std::string dir = slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::vector<std::string> names;
  if (ActiveFileSeam().ListDirectory(dir.c_str(), names) != 0) {
    // A missing folder is reported as ErrPathNotFound, to keep it apart from a file missing in an
    // existing folder.
    return errno == ENOENT ? Fail(ENOTDIR) : Fail(errno);
  }
  // Sorting makes the choice repeatable when several entries differ only in case: "MEMO.DBT" comes
  // before "memo.dbt" in byte order and is taken.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (SameWithoutCase(n, base)) {
      actual = slash == std::string_view::npos ? n : dir + n;
      return 0;
    }
  }
  return Fail(ENOENT);
}

// Tries the name as given and searches the folder only after ENOENT, so the usual open costs one
// call. Path keeps the spelling that was really opened. Fd is overwritten at once, so file must
// not hold an open descriptor on entry.
int16_t FileOpen(std::string_view name, OsFile& file) {
  file.Fd = -1;
  std::string path(name);
  int fd = OpenRetrying(path, O_RDWR, 0);
  if (fd < 0 && errno == ENOENT) {
    int16_t code = ResolveFileName(name, path);
    if (code != 0) return code;
    fd = OpenRetrying(path, O_RDWR, 0);
  }
  if (fd < 0) return Fail(errno);
  file.Fd = fd;
  file.Path = std::move(path);
  return 0;
}

// Uses the exact name with no search, so where case matters "memo.dbt" is created beside an
// existing "MEMO.DBT". An existing file of that name is emptied. The umask narrows mode 0666.
int16_t FileCreate(std::string_view name, OsFile& file) {
  file.Fd = -1;
  std::string path(name);
  int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return Fail(errno);
  file.Fd = fd;
  file.Path = std::move(path);
  return 0;
}

int16_t FileClose(OsFile& file) {
  if (!file.IsOpen()) return ErrFileNotOpen;
  int fd = file.Fd;
  // Cleared before the close, so that a second FileClose gives ErrFileNotOpen instead of closing a
  // number the system may have handed out again.
  file.Fd = -1;
  // The descriptor is gone after close whatever it answers; EINTR is not retried.
  if (ActiveFileSeam().Close(fd) != 0 && errno != EINTR) return Fail(errno);
  return 0;
}

// Reaching the end of the file is not an error: asking for 512 bytes where 100 remain gives code 0
// and got 100. The loop is needed because pread may return less than asked before the end. After a
// failure got counts the bytes read up to then.
int16_t FileRead(const OsFile& file, int64_t offset, void* buf, size_t count, size_t& got) {
  got = 0;
  if (!file.IsOpen()) return ErrFileNotOpen;
  if (offset < 0) return Fail(EINVAL);
  auto* p = static_cast<uint8_t*>(buf);
  while (got < count) {
    ssize_t n = ActiveFileSeam().PRead(file.Fd, p + got, count - got, off_t(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;  // end of file
    got += size_t(n);
  }
  return 0;
}

int16_t FileReadExact(const OsFile& file, int64_t offset, void* buf, size_t count) {
  size_t got = 0;
  int16_t code = FileRead(file, offset, buf, count, got);
  if (code != 0) return code;
  if (got == count) return 0;
  g_lastOsError = 0;  // the file ended: no system error stands behind this failure
  return ErrReadShort;
}

// Continues after partial writes until all bytes are stored. A failure may come after some of them
// have reached the file, and the caller is not told how many.
int16_t FileWrite(const OsFile& file, int64_t offset, const void* buf, size_t count) {
  if (!file.IsOpen()) return ErrFileNotOpen;
  if (offset < 0) return Fail(EINVAL);
  auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ActiveFileSeam().PWrite(file.Fd, p + done, count - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    // A write that stores nothing would repeat forever; it is reported as a full disk,
    // ErrWriteShort.
    if (n == 0) return Fail(ENOSPC);
    done += size_t(n);
  }
  return 0;
}

// Also lengthens: a length beyond the end extends the file with zero bytes.
int16_t FileTruncate(const OsFile& file, int64_t length) {
  if (!file.IsOpen()) return ErrFileNotOpen;
  int r;
  do {
    r = ActiveFileSeam().Truncate(file.Fd, off_t(length));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : Fail(errno);
}

int16_t FileSync(const OsFile& file) {
  if (!file.IsOpen()) return ErrFileNotOpen;
  int r;
  do {
    r = ActiveFileSeam().DataSync(file.Fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : Fail(errno);
}

int16_t FileSize(const OsFile& file, int64_t& size) {
  size = 0;
  if (!file.IsOpen()) return ErrFileNotOpen;
  struct stat st;
  if (ActiveFileSeam().Stat(file.Fd, &st) != 0) return Fail(errno);
  size = st.st_size;
  return 0;
}

namespace {

FileFacts FactsOf(const struct stat& st) {
  FileFacts f;
  f.Device = uint64_t(st.st_dev);
  f.Inode = uint64_t(st.st_ino);
  f.Size = int64_t(st.st_size);
  return f;
}

}  // namespace

int16_t FileFactsOf(const OsFile& file, FileFacts& facts) {
  facts = FileFacts{};
  if (!file.IsOpen()) return ErrFileNotOpen;
  struct stat st;
  if (ActiveFileSeam().Stat(file.Fd, &st) != 0) return Fail(errno);
  facts = FactsOf(st);
  return 0;
}

// Tells whether name still leads to the file held open, or to another one put in its place. A name
// that no longer exists is an answer, not a failure: code 0 with same false, and the facts in open
// stay zeroed.
int16_t FileIsNamed(const OsFile& file, std::string_view name, bool& same, FileFacts* open) {
  same = false;
  if (open != nullptr) *open = FileFacts{};
  if (!file.IsOpen()) return ErrFileNotOpen;
  std::string path(name);
  struct stat st, named;
  if (ActiveFileSeam().StatPath(path.c_str(), &named) != 0) {
    if (errno != ENOENT) return Fail(errno);
    int16_t code = ResolveFileName(name, path);
    if (code == ErrFileNotFound) return 0;
    if (code != 0) return code;
    // The file can vanish between the search and this call, which again counts as not the same.
    if (ActiveFileSeam().StatPath(path.c_str(), &named) != 0)
      return errno == ENOENT ? 0 : Fail(errno);
  }
  if (ActiveFileSeam().Stat(file.Fd, &st) != 0) return Fail(errno);
  // Device and inode together identify a file, so another spelling or a link to it also counts as
  // the same.
  same = st.st_dev == named.st_dev && st.st_ino == named.st_ino;
  if (open != nullptr) *open = FactsOf(st);
  return 0;
}

namespace {

std::function<bool()>& LockWaitAbandon() {
  static std::function<bool()> abandon;
  return abandon;
}

// Common to locking and unlocking. A length of 0 would reach to the end of the file however far it
// grows, as fcntl defines it.
int16_t SetLock(const OsFile& file, short type, uint32_t start, uint32_t length, bool wait) {
  if (!file.IsOpen()) return ErrFileNotOpen;
  struct flock l;
  std::memset(&l, 0, sizeof l);
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = off_t(start);
  l.l_len = off_t(length);
  l.l_pid = 0;  // required for open-file-description locks
  // Open-file-description locks belong to the open file, not the process: two handles in one
  // process exclude each other, and closing one does not drop the other's lock.
  int cmd = wait ? F_OFD_SETLKW : F_OFD_SETLK;
  // Asked once before the first attempt and again after each signal that interrupts the wait.
  // While the call blocks nothing asks it, so a signal is needed to end a wait early.
  auto abandoned = [wait] { return wait && LockWaitAbandon() && LockWaitAbandon()(); };
  if (abandoned()) return ErrWaitAbandoned;
  int r;
  do {
    r = ActiveFileSeam().Lock(file.Fd, cmd, &l);
    if (r != 0 && errno == EINTR && abandoned()) return ErrWaitAbandoned;
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 0;
  // Both answers mean the region is held through another open file.
  if (errno == EACCES || errno == EAGAIN) {
    // Handled here because CodeFromErrno would turn EACCES into ErrAccessDenied.
    g_lastOsError = errno;
    return ErrLockViolation;
  }
  return Fail(errno);
}

}  // namespace

// An empty function switches the check off.
void SetLockWaitAbandon(std::function<bool()> abandon) { LockWaitAbandon() = std::move(abandon); }

int16_t FileLockRegion(const OsFile& file, uint32_t start, uint32_t length, bool wait) {
  return SetLock(file, F_WRLCK, start, length, wait);
}

int16_t FileUnlockRegion(const OsFile& file, uint32_t start, uint32_t length) {
  return SetLock(file, F_UNLCK, start, length, false);
}

// The source is found without regard to case, but the target is taken exactly as written, and an
// existing file of that name is replaced.
int16_t FileRename(std::string_view from, std::string_view to) {
  std::string source;
  int16_t code = ResolveFileName(from, source);
  if (code != 0) return code;
  std::string target(to);
  return ActiveFileSeam().Rename(source.c_str(), target.c_str()) == 0 ? 0 : Fail(errno);
}

int16_t FileDelete(std::string_view name) {
  std::string path;
  int16_t code = ResolveFileName(name, path);
  if (code != 0) return code;
  return ActiveFileSeam().Unlink(path.c_str()) == 0 ? 0 : Fail(errno);
}

// Shared locks coexist with each other and conflict with FileLockRegion's exclusive one. This
// never waits; a conflict gives ErrLockViolation at once.
int16_t FileLockRegionShared(const OsFile& file, uint32_t start, uint32_t length) {
  return SetLock(file, F_RDLCK, start, length, false);
}

int16_t FileRenameNoReplace(std::string_view from, std::string_view to) {
  std::string source;
  int16_t code = ResolveFileName(from, source);
  if (code != 0) return code;
  std::string target(to);
  int r;
  do {
    r = ActiveFileSeam().RenameNoReplace(source.c_str(), target.c_str());
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 0;
  // Given its own code because CodeFromErrno would report EEXIST only as ErrFileSystem.
  if (errno == EEXIST) {
    g_lastOsError = errno;
    return ErrTargetExists;
  }
  return Fail(errno);
}

// An empty folder means the current one, so the folder part of a bare file name can be passed as
// it is.
int16_t FileSyncFolder(std::string_view folder) {
  const std::string dir = folder.empty() ? std::string(".") : std::string(folder);
  int r;
  do {
    r = ActiveFileSeam().SyncDirectory(dir.c_str());
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : Fail(errno);
}

}  // namespace engine
