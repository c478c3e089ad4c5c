// The table lock and the memo lock over open-file-description byte-range locks: a lock
// belongs to the open file, not the process, so closing another descriptor of the same
// file never drops it, and two handles conflict even inside one process.
#include "engine/region_lock.h"

namespace engine {

namespace {

bool Shares(uint8_t shareFlags) { return (shareFlags & (ShareMode1 | ShareMode2)) != 0; }

}  // namespace

int16_t LockRegion(const OsFile& file, uint32_t start, uint32_t length) {
  return FileLockRegion(file, start, length, false);
}

int16_t LockRegionWait(const OsFile& file, uint32_t start, uint32_t length) {
  return FileLockRegion(file, start, length, true);
}

int16_t UnlockRegion(const OsFile& file, uint32_t start, uint32_t length) {
  return FileUnlockRegion(file, start, length);
}

int16_t ApplyLockKind(const OsFile& file, uint32_t start, uint32_t length, int16_t kind) {
  int16_t r;
  switch (kind) {
    case LockWait:
      // The kernel sleeps until the holder lets go; the wait is unbounded by design.
      r = LockRegionWait(file, start, length);
      break;
    case LockOnce:
      r = LockRegion(file, start, length);
      break;
    case LockRelease:
      r = UnlockRegion(file, start, length);
      break;
    case LockProbe:
      // Only a lock that was had (and let go) says "free"; held elsewhere is 540, and
      // any other failure passes its own code on.
      r = LockRegion(file, start, length);
      if (r == ErrLockViolation) return ErrLockRefused;
      if (r == 0) r = UnlockRegion(file, start, length);
      return r == 0 ? ErrRegionFree : r;
    default:
      return ErrBadLockKind;
  }
  return r == 0 ? 0 : r == ErrWaitAbandoned ? r : ErrLockRefused;
}

int16_t LockTable(DbfTable* table, int16_t kind) {
  if (table == nullptr) return ErrNotOpen;
  DbfTable& t = *table;
  if (!Shares(t.ShareFlags)) return LockNotApplicable;
  const bool held = (t.LockFlags & TableLockHeld) != 0;
  if (kind == LockRelease && !held) return ErrNotLocked;
  if ((kind == LockWait || kind == LockOnce) && held) return ErrAlreadyLocked;
  if (kind == LockRelease) t.LockFlags &= uint8_t(~TableLockHeld);
  if (kind == LockProbe && held) return ErrLockedHere;
  int16_t r = ApplyLockKind(t.File, TableLockStart, TableLockLength, kind);
  if (r != 0) return r;
  if (kind == LockWait || kind == LockOnce) t.LockFlags |= TableLockHeld;
  return 0;
}

int16_t LockMemoFile(DbtFile* memo, int16_t kind) {
  if (memo == nullptr) return ErrNotOpen;
  DbtFile& m = *memo;
  if (!Shares(m.ShareFlags)) return LockNotApplicable;
  const bool held = (m.LockFlags & MemoLockHeld) != 0;
  if (kind != LockRelease && held) return ErrAlreadyLocked;
  if (kind == LockRelease && !held) return ErrNotLocked;
  if (kind == LockRelease) m.LockFlags &= uint8_t(~MemoLockHeld);
  // What the read-ahead window holds was read outside the hold that starts or ends here.
  if (kind != LockProbe) DropMemoWindow(m);
  int16_t r = ApplyLockKind(m.File, MemoLockStart, MemoLockLength, kind);
  if (r != 0) return r;
  if (kind == LockWait || kind == LockOnce) m.LockFlags |= MemoLockHeld;
  return 0;
}

}  // namespace engine
