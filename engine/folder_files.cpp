// Work files inside one open folder, through the file seam's *At calls.
#include "engine/folder_files.h"

#include <cerrno>
#include <fcntl.h>

#include "engine/db_errors.h"

namespace engine {

// An empty Path or "." yields the bare name. Otherwise exactly one slash joins the two: "logs" and
// "logs/" both give "logs/a.tmp", and "/" gives "/a.tmp".
std::string OsFolder::PathOf(std::string_view name) const {
  if (Path.empty() || Path == ".") return std::string(name);
  std::string p = Path;
  if (p.back() != '/') p += '/';
  p += name;
  return p;
}

int16_t FolderOpen(std::string_view path, OsFolder& folder) {
  // Fd is overwritten without a close, so the caller passes a folder that is not open.
  folder.Fd = -1;
  const std::string dir = path.empty() ? std::string(".") : std::string(path);
  int fd;
  do {
    // O_DIRECTORY makes the open fail when the path names something other than a directory.
    fd = ActiveFileSeam().Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailWithErrno(errno);
  folder.Fd = fd;
  folder.Path = dir;
  return 0;
}

int16_t FolderClose(OsFolder& folder) {
  if (!folder.IsOpen()) return ErrFileNotOpen;
  const int fd = folder.Fd;
  // Cleared before the close, so that even after a failure nobody closes the same number again; by
  // then it may belong to another file.
  folder.Fd = -1;
  // An interrupted close counts as done: on Linux the descriptor is already released, and a retry
  // could hit a newly opened file.
  if (ActiveFileSeam().Close(fd) != 0 && errno != EINTR) return FailWithErrno(errno);
  return 0;
}

int16_t EntryStatAt(const OsFolder& folder, std::string_view name, struct stat& st) {
  if (!folder.IsOpen()) return ErrFileNotOpen;
  const std::string n(name);
  if (ActiveFileSeam().StatAt(folder.Fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return FailWithErrno(errno);
  return 0;
}

int16_t EntryKindAt(const OsFolder& folder, std::string_view name, EntryKind& kind) {
  // Missing is an answer with code 0, not an error. After any other failure kind also reads
  // Missing, so callers check the code first.
  kind = EntryKind::Missing;
  struct stat st;
  const int16_t code = EntryStatAt(folder, name, st);
  if (code == ErrFileNotFound) return 0;
  if (code != 0) return code;
  kind = S_ISREG(st.st_mode) ? EntryKind::Regular
       : S_ISLNK(st.st_mode) ? EntryKind::Link
                             : EntryKind::Other;
  return 0;
}

namespace {

// Gives the descriptor, or a negative number with errno still set for the caller to read at once.
int OpenAtRetrying(const OsFolder& folder, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ActiveFileSeam().OpenAt(folder.Fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int16_t FileCreateAt(const OsFolder& folder, std::string_view name, mode_t mode, OsFile& file) {
  file.Fd = -1;
  if (!folder.IsOpen()) return ErrFileNotOpen;
  const std::string n(name);
  // O_EXCL makes the look for an existing entry and the creation one step, so no other process can
  // slip a file in between.
  const int fd = OpenAtRetrying(folder, n, O_RDWR | O_CREAT | O_EXCL, mode);
  if (fd < 0) {
    if (errno == EEXIST) {
      // Called only to keep errno for LastOsError; its code gives way to ErrTargetExists.
      FailWithErrno(errno);
      return ErrTargetExists;
    }
    return FailWithErrno(errno);
  }
  file.Fd = fd;
  file.Path = folder.PathOf(name);
  return 0;
}

int16_t FileOpenAt(const OsFolder& folder, std::string_view name, OsFile& file) {
  file.Fd = -1;
  if (!folder.IsOpen()) return ErrFileNotOpen;
  const std::string n(name);
  // O_NONBLOCK: a fifo or device under the name must not hold the open up; it is
  // refused below anyway, and on a regular file the flag changes nothing.
  const int fd = OpenAtRetrying(folder, n, O_RDWR | O_NONBLOCK, 0);
  if (fd < 0) return FailWithErrno(errno);
  struct stat st;
  // Asks the open descriptor, not the name, so the file examined is the one handed out. The errno
  // is saved in err because the Close below may change it.
  const int err = ActiveFileSeam().Stat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err != 0) {
    ActiveFileSeam().Close(fd);
    return FailWithErrno(err);
  }
  file.Fd = fd;
  file.Path = folder.PathOf(name);
  return 0;
}

int16_t FileRemoveAt(const OsFolder& folder, std::string_view name) {
  if (!folder.IsOpen()) return ErrFileNotOpen;
  const std::string n(name);
  // With flags 0 a directory is refused, not removed.
  if (ActiveFileSeam().UnlinkAt(folder.Fd, n.c_str(), 0) != 0) return FailWithErrno(errno);
  return 0;
}

int16_t FileSetOwner(const OsFile& file, uid_t owner, gid_t group) {
  if (!file.IsOpen()) return ErrFileNotOpen;
  return ActiveFileSeam().ChangeOwner(file.Fd, owner, group) == 0 ? 0 : FailWithErrno(errno);
}

// Unlike the mode given to FileCreateAt, this one is set without the umask.
int16_t FileSetMode(const OsFile& file, mode_t mode) {
  if (!file.IsOpen()) return ErrFileNotOpen;
  return ActiveFileSeam().ChangeMode(file.Fd, mode) == 0 ? 0 : FailWithErrno(errno);
}

}  // namespace engine
