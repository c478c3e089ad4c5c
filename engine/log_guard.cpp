// Guards of the log as a whole (see log_guard.h).
#include "engine/log_guard.h"

#include "engine/db_errors.h"
#include "engine/region_lock.h"

namespace engine {

namespace {

void CloseIfOpen(OsFile& file) {
  if (file.IsOpen()) FileClose(file);
}

// Takes a lock and lets it go at once: 0 when it was free, 33 when held elsewhere. When
// letting it go fails, the release's code: the caller then closes the file, which ends
// the lock (it must not stay behind on a file of this process, where a later wait for
// the same bytes would never end).
int16_t HoldLockAMoment(const OsFile& file, uint32_t start, uint32_t length) {
  const int16_t code = FileLockRegion(file, start, length, false);
  if (code == 0) return FileUnlockRegion(file, start, length);
  return code;
}

}  // namespace

int16_t AnnounceLogInUse(std::string_view dataFileName, LogGuard& guard) {
  ReleaseLogGuard(guard);
  int16_t code = FileOpen(dataFileName, guard.File);
  if (code != 0) return code;
  code = FileLockRegionShared(guard.File, InUseLockStart, InUseLockLength);
  if (code != 0) {
    CloseIfOpen(guard.File);
    return code;
  }
  // Which file it is: a lock on a file no longer named protects nothing.
  FileFactsOf(guard.File, guard.Identity);
  return 0;
}

int16_t ClaimLogAlone(std::string_view dataFileName, LogGuard& guard) {
  ReleaseLogGuard(guard);
  int16_t code = FileOpen(dataFileName, guard.File);
  if (code != 0) return code;
  code = FileLockRegion(guard.File, InUseLockStart, InUseLockLength, false);
  // A missing memo file is the opener's to report; there is nothing to lock then.
  if (code == 0) FileOpen(MemoFileFor(guard.File.Path), guard.Memo);
  if (code == 0) code = HoldLockAMoment(guard.File, TableLockStart, TableLockLength);
  if (code == 0 && guard.Memo.IsOpen())
    code = HoldLockAMoment(guard.Memo, MemoLockStart, MemoLockLength);
  if (code != 0) {
    ReleaseLogGuard(guard);
    return code;
  }
  guard.Exclusive = true;
  return 0;
}

int16_t HoldLogLocks(LogGuard& guard) {
  if (!guard.Exclusive) return ErrNotLocked;
  if (guard.TableLocked) return ErrAlreadyLocked;
  int16_t code = FileLockRegion(guard.File, TableLockStart, TableLockLength, false);
  if (code == 0 && guard.Memo.IsOpen()) {
    code = FileLockRegion(guard.Memo, MemoLockStart, MemoLockLength, false);
    if (code != 0) FileUnlockRegion(guard.File, TableLockStart, TableLockLength);
  }
  guard.TableLocked = code == 0;
  return code;
}

void ReleaseLogGuard(LogGuard& guard) {
  // Closing the files ends their locks.
  CloseIfOpen(guard.Memo);
  CloseIfOpen(guard.File);
  guard.Exclusive = false;
  guard.TableLocked = false;
  guard.Identity = FileFacts{};
}

std::string MemoFileFor(std::string_view dataFileName) {
  std::string name(dataFileName);
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!hasExtension) return name + ".DBT";
  const bool lower = dot + 1 < name.size() && name[dot + 1] >= 'a' && name[dot + 1] <= 'z';
  name.erase(dot);
  return name + (lower ? ".dbt" : ".DBT");
}

std::string FolderOf(std::string_view fileName) {
  const auto slash = fileName.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  return std::string(fileName.substr(0, slash + 1));
}

std::string PackJournalName(std::string_view dataFileName) {
  return FolderOf(dataFileName) + "VRN5.PKJ";
}

bool PackSwitchPending(std::string_view dataFileName) {
  std::string actual;
  return ResolveFileName(PackJournalName(dataFileName), actual) == 0;
}

}  // namespace engine
