// Region locks for shared use: the table lock (data file bytes 4 to 7, the record count)
// and the memo lock (the whole memo file). Only handles opened in mode 1 or 2 lock; on a
// single-user handle every call answers LockNotApplicable (-1) and does nothing.
//
// Codes: 0; ErrAlreadyLocked (541) lock while held; ErrNotLocked (545) release while not
// held; ErrLockedHere (544) probe of a table lock this handle holds; ErrLockRefused (540)
// the system refused, or a probe found the region held through another open file;
// ErrRegionFree (546) a probe found the region free (only then: a probe that could not
// ask passes the file layer's code on); ErrBadLockKind (547); ErrWaitAbandoned (587) a
// waiting lock given up because SetLockWaitAbandon's test answered true (file_seam.h).
// A probe never answers 0. A failed release still leaves the handle marked not holding.
#pragma once

#include <cstdint>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine/file_seam.h"

namespace engine {

// Lock kinds.
inline constexpr int16_t LockWait = 0;     // lock, waiting (in the kernel) while held elsewhere
inline constexpr int16_t LockOnce = 1;     // lock, one attempt
inline constexpr int16_t LockRelease = 2;  // unlock
inline constexpr int16_t LockProbe = 3;    // lock and unlock at once: is the region free?

inline constexpr uint32_t TableLockStart = 4;
inline constexpr uint32_t TableLockLength = 4;
inline constexpr uint32_t MemoLockStart = 0;
inline constexpr uint32_t MemoLockLength = 0x7FFFFFFF;

// One attempt to lock a region of an open file: 0, or the system's code (33 when the region
// is held through another open file).
int16_t LockRegion(const OsFile& file, uint32_t start, uint32_t length);
// The same, waiting in the kernel until the region is free.
int16_t LockRegionWait(const OsFile& file, uint32_t start, uint32_t length);
int16_t UnlockRegion(const OsFile& file, uint32_t start, uint32_t length);

// Applies kind to a region, mapping the system's answer to the engine's codes.
int16_t ApplyLockKind(const OsFile& file, uint32_t start, uint32_t length, int16_t kind);

int16_t LockTable(DbfTable* table, int16_t kind);
int16_t LockMemoFile(DbtFile* memo, int16_t kind);

}  // namespace engine
