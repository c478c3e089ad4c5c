// vorlan's writing operations of the database layer: building the record image, delete,
// re-read, refresh, append and save.
#include <cstring>

#include "door/db_layer.h"
#include "door/db_locks.h"

namespace door {

using detail::HeldLocks;

namespace {

constexpr std::string_view kReopenFailed = "Problem Opening DBF's";

// Re-reads the memo header (by reopening the memo file) and the record count under both
// locks. Reports its own failure; leaves DbBusy alone.
std::int16_t Refresh(DbLayer& db, vor::ScreenKit& kit) {
  HeldLocks held;
  std::int16_t code = detail::TakeMemoLock(db, held);
  if (code == 0) code = detail::TakeTableLock(db, held);
  // Reopening ends the memo lock taken through the old file; the table lock still
  // keeps every other writer out until the header is read.
  if (code == 0) code = engine::ReopenMemoFile(db.Memo.get());
  if (code == 0) code = engine::RefreshHeader(db.Table.get());
  const std::int16_t released = detail::ReleaseLocks(db, held);
  if (code == 0) code = released;
  db.DbError = code;
  if (code != 0) ReportDbError(db, kit, " - Can`t Refresh the Database! ");
  return code;
}

// After a change: close and reopen the memo file (when asked) and the data file, so the
// next operation works on a fresh header, directory and memo header. Each step runs only
// after the one before succeeded; a failure is reported and leaves OpenFailed set.
std::int16_t ReopenFiles(DbLayer& db, vor::ScreenKit& kit, bool memoToo) {
  std::int16_t code = 0;
  if (memoToo) {
    code = engine::CloseMemoFile(db.Memo);
    if (code == 0) code = engine::OpenMemoFile(db.MemoFileName, 1, db.Memo);
  }
  if (code == 0) code = engine::CloseTable(db.Table);
  if (code == 0) code = engine::OpenTable(db.DataFileName, 1, db.Table);
  db.DbError = code;
  if (code != 0) {
    db.OpenFailed = !db.Table || !db.Memo;
    ReportDbError(db, kit, kReopenFailed);
  }
  return code;
}

std::int16_t PutMemoReference(DbLayer& db) {
  db.LogEntry.Set(MEMOFLD, db.MemoRef);
  char type = 0;
  return engine::PutField(db.Table.get(), "MEMOFLD", type, db.RecordBuffer, db.MemoRef);
}

std::int16_t SyncMemo(DbLayer& db) { return engine::SyncMemoFile(db.Memo.get()); }
std::int16_t SyncData(DbLayer& db) { return engine::SyncTable(db.Table.get()); }

}  // namespace

std::int16_t PutEntryToBuffer(DbLayer& db, vor::ScreenKit& kit) {
  db.RecordBuffer.fill(' ');
  std::int16_t code = 0;
  char type = 0;
  for (int f = 0; f < kLogFieldCount; ++f)
    code = engine::PutField(db.Table.get(), kLogFieldNames[f], type, db.RecordBuffer,
                            db.LogEntry.Value[f]);
  db.DbError = code;
  if (code != 0) ReportDbError(db, kit, " Values Not Put into Buffer!");
  return code;
}

std::int16_t DeleteRecord(DbLayer& db, vor::ScreenKit& kit) {
  db.DbBusy = true;
  HeldLocks held;
  std::int16_t code = db.SharedMode ? detail::TakeTableLock(db, held) : 0;
  if (code == 0) {
    code = engine::MarkRecordDeleted(db.Table.get(), db.CurrentRecNo);
    if (code == 0) code = SyncData(db);
    const std::int16_t released = detail::ReleaseLocks(db, held);
    if (code == 0) code = released;
    db.DbError = code;
    if (code != 0)
      ReportDbError(db, kit, " - Can`t Delete the Record!");
    else
      code = ReopenFiles(db, kit, false);
  }
  db.DbError = code;
  db.DbBusy = false;
  return code;
}

namespace {

// The re-read itself; the caller holds the table lock when sharing.
std::int16_t Reread(DbLayer& db, bool& readOk) {
  const std::int16_t code =
      engine::GetRecord(db.Table.get(), db.CurrentRecNo, db.FreshRecord, db.RecordStatus);
  readOk = code == 0;
  return code;
}

void CompareWithSaved(DbLayer& db) {
  if (db.RecordStatus != engine::StatusActive) return;
  db.RecordUnchanged =
      std::memcmp(db.FreshRecord.data(), db.SavedRecord.data(), db.SavedRecord.size()) == 0;
}

// The end of an append or a save: the locks go (their failure counts as the write's),
// then either the error box with failureText or the close and reopen of both files.
std::int16_t FinishWrite(DbLayer& db, vor::ScreenKit& kit, HeldLocks& held, std::int16_t code,
                         const char* failureText) {
  const std::int16_t released = detail::ReleaseLocks(db, held);
  if (code == 0) code = released;
  db.DbError = code;
  if (code != 0)
    ReportDbError(db, kit, failureText);
  else
    code = ReopenFiles(db, kit, true);
  db.DbError = code;
  db.DbBusy = false;
  return code;
}

}  // namespace

std::int16_t RereadRecord(DbLayer& db, vor::ScreenKit& kit) {
  db.DbBusy = true;
  HeldLocks held;
  std::int16_t code = db.SharedMode ? detail::TakeTableLock(db, held) : 0;
  if (code == 0) {
    bool readOk = false;
    code = Reread(db, readOk);
    const std::int16_t released = detail::ReleaseLocks(db, held);
    db.DbError = code;
    if (!readOk) {
      ReportDbError(db, kit, " - Can`t Re-Get the Record! ");
    } else {
      CompareWithSaved(db);
      if (released != 0) {
        code = released;
        db.DbError = code;
        ReportDbError(db, kit, " - Can`t Re-Get the Record! ");
      }
    }
  }
  db.DbError = code;
  db.DbBusy = false;
  return code;
}

std::int16_t RefreshDatabase(DbLayer& db, vor::ScreenKit& kit) {
  db.DbBusy = true;
  const std::int16_t code = Refresh(db, kit);
  db.DbBusy = false;
  return code;
}

std::int16_t AppendEntry(DbLayer& db, vor::ScreenKit& kit) {
  db.DbBusy = true;
  std::int16_t code = db.SharedMode ? Refresh(db, kit) : 0;
  bool recordStage = false;
  HeldLocks held;
  if (code == 0 && db.SharedMode) {
    code = detail::TakeBothLocks(db, held);
    // Another user may have appended since the refresh: take the count again under the
    // lock, or the new record would land on theirs.
    if (code == 0) code = engine::RefreshHeader(db.Table.get());
  }
  if (code == 0) code = engine::AppendMemo(db.Memo.get(), db.MemoText, db.MemoRef);
  if (code == 0) code = SyncMemo(db);
  if (code == 0) {
    recordStage = true;
    code = PutMemoReference(db);
    if (code == 0) code = engine::AddRecord(db.Table.get(), engine::AppendMark, db.RecordBuffer);
    if (code == 0) code = SyncData(db);
  }
  code = FinishWrite(db, kit, held, code,
                     recordStage ? " Values Not Appended to DBF! " : " Values Not Appended to DBT! ");
  if (db.Table) db.CurrentRecNo = db.Table->HeaderRecCount();
  return code;
}

std::int16_t SaveEntry(DbLayer& db, vor::ScreenKit& kit) {
  db.DbBusy = true;
  std::int16_t code = db.SharedMode ? Refresh(db, kit) : 0;
  if (code != 0) {
    ReportDbError(db, kit, " Values Not Re-Saved to DBT! ");
    db.DbBusy = false;
    return code;
  }
  db.RecordUnchanged = false;
  HeldLocks held;
  // Both locks are held from the re-read to the last write, so nobody can change the
  // record between the comparison and our write.
  if (db.SharedMode) code = detail::TakeBothLocks(db, held);
  if (code != 0) {
    detail::ReleaseLocks(db, held);
    db.DbError = code;
    ReportDbError(db, kit, " Values Not Re-Saved to DBT! ");
    db.DbBusy = false;
    return code;
  }
  bool readOk = false;
  code = Reread(db, readOk);
  if (readOk) CompareWithSaved(db);
  if (!db.RecordUnchanged) {
    detail::ReleaseLocks(db, held);
    db.DbError = code;
    if (!readOk) ReportDbError(db, kit, " - Can`t Re-Get the Record! ");
    ReportDbError(db, kit, " Values Not Saved! Someone Changed Your Record! ");
    db.DbBusy = false;
    return code;
  }
  bool recordStage = false;
  if (!db.KeepMemo) {
    if (db.MemoChanged)
      code = engine::AppendMemo(db.Memo.get(), db.MemoText, db.MemoRef);
    else
      code = engine::RewriteMemo(db.Memo.get(), db.MemoText, db.MemoRef);
    if (code == 0) code = SyncMemo(db);
  }
  if (code == 0) {
    recordStage = true;
    if (db.MemoChanged) code = PutMemoReference(db);
    if (code == 0) code = engine::PutRecord(db.Table.get(), db.CurrentRecNo, db.RecordBuffer);
    if (code == 0) code = SyncData(db);
  }
  return FinishWrite(db, kit, held, code,
                     recordStage ? " Values Not Re-Saved to DBF! " : " Values Not Re-Saved to DBT! ");
}

}  // namespace door
