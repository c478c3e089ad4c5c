// The database operations vorlan and vorpack share: the error box, reading a record and
// its memo, opening and closing the log. Needs only the engine and ScreenKit.
#include <algorithm>
#include <fcntl.h>
#include <new>
#include <string_view>

#include "db/db_layer.h"
#include "db/db_locks.h"
#include "db/log_open_guard.h"
#include "engine/memo_kind.h"
#include "screen/text_ops.h"

namespace door {

using detail::HeldLocks;

bool ReserveMemoText(DbLayer& db) {
  try {
    db.MemoText.assign(static_cast<std::size_t>(engine::MaxMemoSize), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

namespace {

// The widest text each line of the box can hold: " Error #" + 3 digits + "." and the
// message.
constexpr int kNumberWidth = 12;
constexpr int kMessageWidth = 48;

}  // namespace

void ReportDbError(DbLayer& db, vor::ScreenKit& kit, std::string_view message) {
  vor::WriteAt(kit, " ERROR WITH DBF FILES ", 13, 21, db.HeaderAttr);
  vor::RingBell(kit);
  const std::string number = std::to_string(db.DbError).substr(0, 3);
  // A box shown before may have left a longer text in either place.
  vor::WriteAt(kit, std::string(kNumberWidth, ' '), 15, 27, kit.TextAttr);
  vor::WriteAt(kit, " Error #" + number + ".", 15, 27, db.HeaderAttr);
  vor::WriteAt(kit, std::string(kMessageWidth, ' '), 17, 21, kit.TextAttr);
  vor::WriteAt(kit, message.substr(0, kMessageWidth), 17, 21, db.HeaderAttr);
  vor::Delay(kit, 3000);
}

namespace detail {

std::int16_t ReopenIfNeeded(DbLayer& db) {
  std::int16_t code = 0;
  if (!db.Memo || db.Memo->Marker != engine::TableOpenMark) {
    if (db.Memo) engine::CloseMemoFile(db.Memo);
    db.MemoHeld = false;  // a memo hold's lock went with the handle
    code = engine::OpenMemoFile(db.MemoFileName, 1, db.Memo);
  }
  if (code == 0 && !db.Table) code = engine::OpenTable(db.DataFileName, 1, db.Table);
  if (code == 0) db.OpenFailed = false;
  return code;
}

}  // namespace detail

std::int16_t GetEntryFromBuffer(DbLayer& db, vor::ScreenKit& kit) {
  std::int16_t code = 0;
  const engine::DbfTable* t = db.Table.get();
  if (t == nullptr || t->Marker != engine::TableOpenMark) {
    std::string value;
    char type = 0;
    for (int f = 0; f < kLogFieldCount; ++f) {
      code = engine::GetField(t, kLogFieldNames[f], type, db.RecordBuffer, value);
      db.LogEntry.Set(static_cast<LogField>(f), value);
    }
  } else {
    // The directory is fixed while the table is open: the fields are looked up by name
    // once per open, and each record's values taken from their places.
    if (db.FieldsOpen != t->OpenNumber) {
      for (int f = 0; f < kLogFieldCount; ++f) {
        char type;
        std::uint16_t length, decimals, offset, number;
        if (engine::FindField(t, kLogFieldNames[f], type, length, decimals, offset, number) == 0)
          db.FieldPlaces[f] = {offset, length};
        else
          db.FieldPlaces[f] = {};
      }
      db.FieldsOpen = t->OpenNumber;
    }
    const char* record = reinterpret_cast<const char*>(db.RecordBuffer.data());
    for (int f = 0; f < kLogFieldCount; ++f) {
      const std::size_t offset = db.FieldPlaces[f].Offset, length = db.FieldPlaces[f].Length;
      std::string_view value;
      if (length == 0) {
        code = engine::ErrFieldNotFound;
      } else if (offset + length > db.RecordBuffer.size()) {
        code = engine::ErrBufferTooSmall;
      } else {
        value = std::string_view(record + offset, length);
        code = 0;
      }
      db.LogEntry.Set(static_cast<LogField>(f), value);
    }
  }
  db.DbError = code;
  if (code != 0) ReportDbError(db, kit, " Values Not Got from Buffer!");
  return code;
}

bool OpensOnlyForReading(std::string_view name) {
  std::string path;
  if (engine::ResolveFileName(name, path) != 0) return false;
  const int fd = engine::ActiveFileSeam().Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  engine::ActiveFileSeam().Close(fd);
  return true;
}

std::int16_t OpenDatabase(DbLayer& db, vor::ScreenKit& kit) {
  // The in-use lock; a log being packed, or half packed, is refused (its own box).
  if (const std::int16_t refused = GuardLogOpen(db, kit); refused != 0) return refused;
  std::int16_t code = engine::OpenTable(db.DataFileName, 1, db.Table);
  bool readOnly = code == engine::ErrAccessDenied && OpensOnlyForReading(db.DataFileName);
  if (code == 0) {
    code = engine::OpenMemoFile(db.MemoFileName, 1, db.Memo);
    readOnly = code == engine::ErrAccessDenied && OpensOnlyForReading(db.MemoFileName);
    // A dBASE IV memo file would be broken by the first memo written into it.
    if (code == 0) code = engine::CheckMemoFileKind(db.Table.get(), db.Memo.get());
    // Without its memo file the log is not usable; leave nothing open.
    if (code != 0) {
      engine::CloseMemoFile(db.Memo);
      engine::CloseTable(db.Table);
    }
  }
  db.DbError = code;
  if (code != 0) {
    ReportDbError(db, kit, code == engine::ErrNotDbase3Memo ? " Not a dBASE III Memo File! Log Not Opened. "
                           : readOnly                           ? "You may read this log but not write it."
                                                                : "Problem Opening DBF's");
    db.OpenFailed = true;
    ReleaseLogOpen(db);
  }
  return code;
}

std::int16_t CloseDatabase(DbLayer& db, vor::ScreenKit& kit) {
  engine::CloseMemoFile(db.Memo);
  const std::int16_t code = engine::CloseTable(db.Table);
  if (!db.Table) ReleaseLogOpen(db);
  db.DbError = code;
  if (code != 0) ReportDbError(db, kit, "Problem Closing DBF's.");
  return code;
}

void CloseDatabaseQuietly(DbLayer& db) {
  if (db.Memo) engine::CloseMemoFile(db.Memo);
  if (db.Table) engine::CloseTable(db.Table);
  db.Memo.reset();
  db.Table.reset();
  ReleaseLogOpen(db);
}

std::int16_t BeginMemoHold(DbLayer& db) {
  if (!db.SharedMode || db.MemoHeld) return 0;
  if (!db.Memo) return engine::ErrNotOpen;
  const std::int16_t code = engine::LockMemoFile(db.Memo.get(), engine::LockWait);
  if (code != 0) return code;
  db.MemoHeld = true;
  engine::SetMemoReadAhead(db.Memo.get(), true);
  return 0;
}

void EndMemoHold(DbLayer& db) {
  if (!db.MemoHeld) return;
  db.MemoHeld = false;
  if (!db.Memo) return;
  // The window goes first: what it holds is only sure while the lock is held. Its
  // memory stays for the next hold (SetMemoReadAhead off frees it).
  engine::DropMemoWindow(*db.Memo);
  db.Memo->ReadAhead = false;
  engine::LockMemoFile(db.Memo.get(), engine::LockRelease);
}

std::int16_t ReadMemo(DbLayer& db, vor::ScreenKit& kit) {
  db.DbBusy = true;
  if (db.MemoText.size() < static_cast<std::size_t>(engine::MaxMemoSize))
    db.MemoText.resize(static_cast<std::size_t>(engine::MaxMemoSize), 0);
  HeldLocks held;
  std::int16_t code = detail::ReopenIfNeeded(db);
  bool lockFailed = false;
  if (code == 0 && db.SharedMode && !db.MemoHeld) {
    code = detail::TakeMemoLock(db, held);
    lockFailed = code != 0;
  }
  if (code == 0) {
    code = engine::GetMemo(db.Memo.get(), db.MemoText, db.MemoRef);
    detail::ReleaseLocks(db, held);
  }
  // Whatever went wrong, the buffer must not go on showing another record's memo.
  if (code != 0) db.MemoText[0] = engine::MemoEndMark;
  db.MemoUnread = code != 0;
  db.DbError = code;
  if (code != 0 && !lockFailed) ReportDbError(db, kit, " - Can`t Get the Memo Field! ");
  db.DbBusy = false;
  return code;
}

int CounterWidth(std::int32_t count) {
  int width = 1;
  for (std::int64_t n = count; n >= 10 || n <= -10; n /= 10) ++width;
  return std::max(4, width + (count < 0 ? 1 : 0));
}

namespace {

// "ReadRec#" starts at column left + 66; a longer text (a record count of 100,000 or
// more) starts further left, so that it ends one column before right, the frame's corner.
int ReadRecColumn(const vor::ScreenRect& frame, std::size_t length) {
  return std::min(frame.left + 66, frame.right - static_cast<int>(length));
}

}  // namespace

void WriteRecordCounters(vor::ScreenKit& kit, std::int32_t total, std::int32_t recNo,
                         int width) {
  const vor::CursorState cursor = vor::SaveCursor(kit);
  std::string text = "TotalRec#";
  vor::AppendRightAligned(text, total, width);
  vor::WriteAt(kit, text, kit.window.top, kit.window.left + 2, kit.TextAttr);
  text = "ReadRec#";
  vor::AppendRightAligned(text, recNo, width);
  vor::WriteAt(kit, text, kit.window.top, ReadRecColumn(kit.window, text.size()), kit.TextAttr);
  vor::RestoreCursor(kit, cursor);
}

void WriteReadRecCounter(vor::ScreenKit& kit, int row, std::int32_t recNo, int width) {
  std::string text = "ReadRec#";
  vor::AppendRightAligned(text, recNo, width);
  vor::WriteAt(kit, text, row, ReadRecColumn(vor::ScreenRect{1, 1, vor::ScreenCols, 1}, text.size()),
               kit.TextAttr);
}

ReadOutcome ReadRecordTold(DbLayer& db, vor::ScreenKit& kit, bool quiet) {
  db.DbBusy = true;
  HeldLocks held;
  ReadOutcome outcome = ReadOutcome::Stopped;
  std::int16_t code = detail::ReopenIfNeeded(db);
  if (code != 0) {
    db.DbError = code;
    ReportDbError(db, kit, " - Can`t Get the Record!");
  } else if (db.SharedMode) {
    code = detail::TakeTableLock(db, held);
  }
  if (code == 0) {
    code = engine::GetRecord(db.Table.get(), db.CurrentRecNo, db.SavedRecord, db.RecordStatus);
    const std::int16_t released = detail::ReleaseLocks(db, held);
    db.DbError = code;
    if (code != 0) {
      outcome = ReadOutcome::Unreadable;
      if (!quiet) ReportDbError(db, kit, " - Can`t Get the Record!");
    } else {
      code = released;
    }
  }
  db.DbError = code;
  if (code == 0 && db.RecordStatus == engine::StatusActive) {
    const std::int32_t count = db.Table->HeaderRecCount();
    WriteRecordCounters(kit, count, db.CurrentRecNo, CounterWidth(count));
    db.RecordBuffer = db.SavedRecord;
    code = GetEntryFromBuffer(db, kit);
  }
  if (code == 0) outcome = ReadOutcome::Read;
  db.DbBusy = false;
  return outcome;
}

std::int16_t ReadRecord(DbLayer& db, vor::ScreenKit& kit) {
  ReadRecordTold(db, kit, false);
  return db.DbError;
}

}  // namespace door
