// Short texts for the engine's result codes.
#include "engine/db_errors.h"

namespace engine {

// Maps an engine result code to a short English phrase through a single switch that reads and
// changes no state. Each branch returns a string literal, so the pointer stays valid for the whole
// run and the caller must not free it. A new code needs its own case here, or it reads as unknown;
// two constants sharing one value would not compile.
const char* DbErrorText(int16_t code) {
  switch (code) {
    case 0: return "no error";
    case ErrFileNotFound: return "file not found";
    case ErrPathNotFound: return "path not found";
    case ErrTooManyOpenFiles: return "too many open files";
    case ErrAccessDenied: return "access denied";
    case ErrInvalidHandle: return "invalid file handle";
    // GuardLogOpen turns this code, 33, into ErrLogInUse (568) before storing it in DbError, so a
    // refused open maps to "log in use" instead.
    case ErrLockViolation: return "region locked by another user";
    case ErrReadShort: return "read past end of file";
    case ErrWriteShort: return "disk full";
    case ErrFileNotOpen: return "file not open";
    case ErrDeviceFault: return "device input/output error";
    case ErrFileSystem: return "file system error";
    case LockNotApplicable: return "locking not applicable";
    case ErrBadVersion: return "not a dBASE III data file";
    case ErrRecordRange: return "record out of range";
    // 505 is the Marker of an open handle, not a failure.
    case TableOpenMark: return "table open";
    case ErrNotOpen: return "table not open";
    case ErrNoMemory: return "out of memory";
    // 515 also covers a memo reference that is not a number, so the field itself may exist.
    case ErrFieldNotFound: return "field not found";
    case ErrMemoNotReady: return "memo file not ready";
    case ErrInsertRange: return "record position out of range";
    case ErrLockRefused: return "lock refused";
    case ErrAlreadyLocked: return "already locked";
    case ErrLockedHere: return "locked by this user";
    case ErrNotLocked: return "not locked";
    // A probe's favourable answer, yet nonzero: testing for 0 alone would take it for a failure.
    case ErrRegionFree: return "region free";
    case ErrBadLockKind: return "bad lock kind";
    case ErrShortHeader: return "data file header too short";
    case ErrBadRecordLength: return "bad record length";
    case ErrBadFieldLength: return "field of length 0";
    case ErrBadHeaderLength: return "header length too small for its fields";
    case ErrBadRecordCount: return "negative record count";
    case ErrTooManyFields: return "too many fields";
    case ErrBadMemoHeader: return "bad memo file header";
    case ErrHeaderChanged: return "data file header changed";
    case ErrBufferTooSmall: return "buffer too small";
    case ErrWaitAbandoned: return "lock wait abandoned";
    case ErrCountPastEnd: return "record count past the end of the data file";
    case ErrMemoNextPastEnd: return "memo header points far past the end of the memo file";
    case ErrMemoNoRoom: return "memo does not fit its blocks";
    case ErrNotDbase3Memo: return "not a dBASE III memo file (dBASE IV blocks or another block size)";
    case ErrTargetExists: return "rename target exists";
    case ErrPackPending: return "log half packed: run vorpack";
    case ErrLogInUse: return "log in use";
    case ErrPackJournal: return "pack journal does not fit the files";
    // Keeps the result non-null for any input; 7, for example, has no case and ends here.
    default: return "unknown error";
  }
}

}  // namespace engine
