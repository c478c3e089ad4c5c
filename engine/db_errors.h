// Result codes of the table engine.
//
// Every engine operation returns a signed 16-bit code, 0 for success. Codes 1 to 255 are
// file-system codes passed through from the file layer (engine/file_seam.h maps the
// operating system's errors onto them); the engine's own codes are -1 and 501 upwards.
// The program layer keeps the last code in its DbError.
#pragma once

#include <cstdint>

namespace engine {

// File-system codes the file layer produces (a subset of 1..255).
inline constexpr int16_t ErrFileNotFound = 2;
inline constexpr int16_t ErrPathNotFound = 3;
inline constexpr int16_t ErrTooManyOpenFiles = 4;
inline constexpr int16_t ErrAccessDenied = 5;
inline constexpr int16_t ErrInvalidHandle = 6;
inline constexpr int16_t ErrLockViolation = 33;  // region held through another open file
inline constexpr int16_t ErrReadShort = 100;     // read came up short (end of file)
inline constexpr int16_t ErrWriteShort = 101;    // write came up short (disk full)
inline constexpr int16_t ErrFileNotOpen = 103;
inline constexpr int16_t ErrDeviceFault = 162;   // I/O error reported by the device
inline constexpr int16_t ErrFileSystem = 255;    // any other operating-system failure

// The engine's own codes.
inline constexpr int16_t LockNotApplicable = -1;  // lock call on a single-user handle
inline constexpr int16_t ErrBadVersion = 501;     // version byte's low three bits are not 3
inline constexpr int16_t ErrRecordRange = 502;    // record number outside the table
inline constexpr int16_t TableOpenMark = 505;     // not an error: Marker of an open handle
inline constexpr int16_t ErrNotOpen = 506;        // handle absent or not open
inline constexpr int16_t ErrNoMemory = 514;
inline constexpr int16_t ErrFieldNotFound = 515;  // no such field; memo reference not a number
inline constexpr int16_t ErrMemoNotReady = 519;   // memo handle whose header was never read
inline constexpr int16_t ErrInsertRange = 526;    // insert/remove position outside 1..count
inline constexpr int16_t ErrLockRefused = 540;    // lock refused, or probe: held elsewhere
inline constexpr int16_t ErrAlreadyLocked = 541;
inline constexpr int16_t ErrLockedHere = 544;     // probe of a table lock this handle holds
inline constexpr int16_t ErrNotLocked = 545;      // release without holding the lock
inline constexpr int16_t ErrRegionFree = 546;     // probe: the region could be locked
inline constexpr int16_t ErrBadLockKind = 547;

// Malformed files, refused before anything is read through them.
inline constexpr int16_t ErrShortHeader = 548;       // data file shorter than its 32-byte header
inline constexpr int16_t ErrBadRecordLength = 549;   // record length 0 or below 1 + field lengths
inline constexpr int16_t ErrBadFieldLength = 550;    // a field of length 0
inline constexpr int16_t ErrBadHeaderLength = 551;   // header length cannot hold the descriptors
inline constexpr int16_t ErrBadRecordCount = 552;    // negative record count
inline constexpr int16_t ErrTooManyFields = 553;     // MaxFields or more field descriptors
inline constexpr int16_t ErrBadMemoHeader = 554;     // (no longer given: such memo files open)
inline constexpr int16_t ErrHeaderChanged = 555;     // re-read header no longer fits the directory
inline constexpr int16_t ErrBufferTooSmall = 556;    // caller's buffer shorter than the record/memo
inline constexpr int16_t ErrWaitAbandoned = 587;     // a lock wait given up on hang-up

// Damaged headers that appending would make worse (reading what is there still works).
inline constexpr int16_t ErrCountPastEnd = 557;      // header counts more records than the file holds
inline constexpr int16_t ErrMemoNextPastEnd = 558;   // memo next free block far past the file's end
// A rewrite in place that would not fit the memo's own blocks (it needs new blocks).
inline constexpr int16_t ErrMemoNoRoom = 559;
// A memo file of another kind (dBASE IV blocks, or a block size other than 512,
// engine/memo_kind.h): no program may write it, and its memos cannot be read.
inline constexpr int16_t ErrNotDbase3Memo = 560;

// The log as a whole: the in-use lock and the pack switch (engine/log_guard.h, vorpack).
inline constexpr int16_t ErrPackPending = 567;    // a pack switch was left half done: run vorpack
inline constexpr int16_t ErrLogInUse = 568;       // the log is open in another program
inline constexpr int16_t ErrPackJournal = 569;    // pack journal unreadable, or files do not fit it
inline constexpr int16_t ErrTargetExists = 570;   // a rename that must not replace found the target

// A short English text for a code, for error boxes and test output ("record out of range").
// Unknown codes give "unknown error".
const char* DbErrorText(int16_t code);

}  // namespace engine
