// The layer's lock steps and its reopen after a failed one (internal to db_core.cpp and
// db_write.cpp).
//
// Both locks: the memo lock first, its result not checked; the table lock's result
// decides. Release: the memo lock first, its result not checked; the table release's
// code is the result. Only locks this layer took are released.
#pragma once

#include <cstdint>

#include "db/db_layer.h"
#include "engine/region_lock.h"

namespace door::detail {

struct HeldLocks {
  bool memo = false;
  bool table = false;
};

inline std::int16_t TakeTableLock(DbLayer& db, HeldLocks& held) {
  if (!db.Table) return engine::ErrNotOpen;
  const std::int16_t code = engine::LockTable(db.Table.get(), engine::LockWait);
  held.table = code == 0;
  return code;
}

inline std::int16_t TakeMemoLock(DbLayer& db, HeldLocks& held) {
  if (!db.Memo) return engine::ErrNotOpen;
  const std::int16_t code = engine::LockMemoFile(db.Memo.get(), engine::LockWait);
  held.memo = code == 0;
  return code;
}

inline std::int16_t TakeBothLocks(DbLayer& db, HeldLocks& held) {
  TakeMemoLock(db, held);
  return TakeTableLock(db, held);
}

inline std::int16_t ReleaseLocks(DbLayer& db, HeldLocks& held) {
  if (held.memo && db.Memo) engine::LockMemoFile(db.Memo.get(), engine::LockRelease);
  held.memo = false;
  std::int16_t code = 0;
  if (held.table) code = db.Table ? engine::LockTable(db.Table.get(), engine::LockRelease)
                                  : std::int16_t(engine::ErrNotOpen);
  held.table = false;
  return code;
}

// Opens again what a failed close-and-reopen (or a failed memo reopen) left closed or not
// ready, so that one failure does not fail every later operation: 0 when both files are
// open, else the code of the open that failed (OpenFailed then stays set). db_core.cpp.
std::int16_t ReopenIfNeeded(DbLayer& db);

}  // namespace door::detail
