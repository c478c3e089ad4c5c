// The two-process lock check of a folder (see RunLockTest in log_check.h).
//
// The test file VRN5LOCK.<process id>.TST is created in the folder (only under a free
// name, never through a link, so that a second lock test on the same folder keeps its
// own) and removed at the end. The first process locks bytes 4 to 7 (where the table lock of VRN5.DBF lies) through its open
// file and writes a stamp under the lock; a second process, started with fork (no
// shell, no other program), opens the file by the second path and must be refused the
// region, then get it once the first lets go and read the first one's stamp, and write
// its own, which the first must read back after taking the lock again.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "vorcheck/log_check.h"
#include "engine/db_errors.h"
#include "engine/file_seam.h"
#include "engine/folder_files.h"

namespace checker {

namespace {

constexpr uint32_t LockStart = 4;
constexpr uint32_t LockLength = 4;
constexpr uint32_t FirstStamp = 0x31544F56;   // "VOT1"
constexpr uint32_t SecondStamp = 0x32544F56;  // "VOT2"
constexpr int StepTimeoutMs = 30000;

// Answers the second process sends, one byte each.
enum : char {
  Refused = 'r', GotIt = 'g', Failed = 'f', Missing = 'm',  // first probe
  SawStamp = 's', StaleStamp = 't', NoLockAfter = 'n',       // after the release
};

std::string TestFileName() { return "VRN5LOCK." + std::to_string(getpid()) + ".TST"; }

bool SendByte(int fd, char c) {
  for (;;) {
    ssize_t n = write(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// One byte from fd within the step timeout; 0 when none came.
char ReceiveByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int ready = poll(&p, 1, StepTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? c : 0;
  }
}

int16_t WriteStamp(const engine::OsFile& file, uint32_t stamp) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(stamp >> (8 * i));
  int16_t code = engine::FileWrite(file, 0, b, sizeof b);
  return code == 0 ? engine::FileSync(file) : code;
}

bool ReadStamp(const engine::OsFile& file, uint32_t& stamp) {
  uint8_t b[4] = {};
  if (engine::FileReadExact(file, 0, b, sizeof b) != 0) return false;
  stamp = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// A lock attempt repeated for a few seconds: some network file systems pass a release on
// to other clients with a delay.
int16_t LockSoon(const engine::OsFile& file) {
  int16_t code = 0;
  for (int i = 0; i < 50; ++i) {
    code = engine::FileLockRegion(file, LockStart, LockLength, false);
    if (code != engine::ErrLockViolation) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return code;
}

// The second process: its answers go up toParent, the first's go-ahead comes down fromParent.
[[noreturn]] void SecondProcess(const std::string& directory, const std::string& name,
                                int toParent, int fromParent) {
  engine::OsFolder folder;
  engine::OsFile file;
  if (engine::FolderOpen(directory, folder) != 0 || engine::FileOpenAt(folder, name, file) != 0) {
    SendByte(toParent, Missing);
    _exit(0);
  }
  const int16_t probe = engine::FileLockRegion(file, LockStart, LockLength, false);
  SendByte(toParent, probe == engine::ErrLockViolation ? Refused : probe == 0 ? GotIt : Failed);
  if (probe == 0) engine::FileUnlockRegion(file, LockStart, LockLength);
  if (ReceiveByte(fromParent) != 'u') _exit(0);
  if (LockSoon(file) != 0) {
    SendByte(toParent, NoLockAfter);
    _exit(0);
  }
  uint32_t stamp = 0;
  const bool seen = ReadStamp(file, stamp) && stamp == FirstStamp;
  if (seen) WriteStamp(file, SecondStamp);
  engine::FileUnlockRegion(file, LockStart, LockLength);
  engine::FileClose(file);
  SendByte(toParent, seen ? SawStamp : StaleStamp);
  _exit(0);
}

}  // namespace

int RunLockTest(const std::string& directory, const std::string& secondDirectory,
                std::string& out) {
  const std::string name = TestFileName();
  const std::string second = secondDirectory.empty() ? directory : secondDirectory;
  engine::OsFolder folder;
  int16_t code = engine::FolderOpen(directory, folder);
  const std::string path = code == 0 ? folder.PathOf(name) : directory + "/" + name;
  out += "lock test: " + path + " and, from a second process, " +
         engine::OsFolder{-1, second}.PathOf(name) + "\n";
  if (code != 0) {
    out += std::string("cannot   ") + directory + ": " + engine::DbErrorText(code) + "\n";
    out += "result: could not check\n";
    return ExitCouldNotCheck;
  }

  engine::OsFile file;
  code = engine::FileCreateAt(folder, name, 0600, file);
  if (code == engine::ErrTargetExists) {
    // Not ours: left as it is.
    engine::EntryKind kind = engine::EntryKind::Other;
    engine::EntryKindAt(folder, name, kind);
    out += "cannot   " + path +
           (kind == engine::EntryKind::Link      ? " is a symbolic link"
            : kind == engine::EntryKind::Regular ? " exists already"
                                                 : " is not a regular file") +
           "; the lock test makes its file only under a free name, and changed nothing\n";
    engine::FolderClose(folder);
    out += "result: could not check\n";
    return ExitCouldNotCheck;
  }
  if (code == 0) code = WriteStamp(file, 0);
  if (code == 0) code = engine::FileLockRegion(file, LockStart, LockLength, false);
  if (code == 0) code = WriteStamp(file, FirstStamp);
  // Takes the test file away and closes what is open; gives the exit code.
  auto finish = [&](int result) {
    if (file.IsOpen()) {
      engine::FileClose(file);
      engine::FileRemoveAt(folder, name);
    }
    engine::FolderClose(folder);
    out += result == ExitClean ? "result: locks hold on this folder\n"
           : result == ExitProblems ? "result: this folder is not safe for a shared log\n"
                                    : "result: could not check\n";
    return result;
  };
  if (code != 0) {
    out += std::string("cannot   ") + path + ": " + engine::DbErrorText(code) + "\n";
    return finish(ExitCouldNotCheck);
  }

  int up[2], down[2];
  if (pipe(up) != 0) {
    out += "cannot   no pipe for the second process\n";
    return finish(ExitCouldNotCheck);
  }
  if (pipe(down) != 0) {
    close(up[0]);
    close(up[1]);
    out += "cannot   no pipe for the second process\n";
    return finish(ExitCouldNotCheck);
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
    out += "cannot   the second process could not be started\n";
    return finish(ExitCouldNotCheck);
  }
  if (child == 0) {
    close(up[0]);
    close(down[1]);
    engine::FileClose(file);  // the child's copy of the descriptor: the lock stays the parent's
    engine::FolderClose(folder);
    SecondProcess(second, name, up[1], down[0]);
  }
  close(up[1]);
  close(down[0]);

  int result = ExitClean;
  const char first = ReceiveByte(up[0]);
  if (first == Refused) {
    out += "ok       the second process was refused the locked region while the first held it\n";
  } else if (first == GotIt) {
    out += "PROBLEM  the second process got the region the first one held: locks are not "
           "carried on this mount (nolock, local_lock or nobrl?); do not share a log here\n";
    result = ExitProblems;
  } else if (first == Missing) {
    out += "cannot   the second process does not see " + engine::OsFolder{-1, second}.PathOf(name) +
           ": the two paths are not the same folder\n";
    result = ExitCouldNotCheck;
  } else {
    out += "cannot   the second process could not try the lock\n";
    result = ExitCouldNotCheck;
  }

  if (result == ExitClean) {
    engine::FileUnlockRegion(file, LockStart, LockLength);
    SendByte(down[1], 'u');
    const char second = ReceiveByte(up[0]);
    if (second == SawStamp) {
      out += "ok       after the release the second process got the region and read what "
             "the first wrote under it\n";
    } else if (second == StaleStamp) {
      out += "PROBLEM  the second process read old data under the lock: this mount caches "
             "file contents (turn client caching off); do not share a log here\n";
      result = ExitProblems;
    } else {
      out += "PROBLEM  the second process did not get the region after it was released\n";
      result = ExitProblems;
    }
  }
  if (result == ExitClean) {
    uint32_t stamp = 0;
    if (LockSoon(file) == 0 && ReadStamp(file, stamp) && stamp == SecondStamp) {
      out += "ok       the first process, locking again, read what the second wrote\n";
    } else {
      out += "PROBLEM  the first process did not read what the second wrote under the lock\n";
      result = ExitProblems;
    }
    engine::FileUnlockRegion(file, LockStart, LockLength);
  }
  close(down[1]);
  close(up[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return finish(result);
}

}  // namespace checker
