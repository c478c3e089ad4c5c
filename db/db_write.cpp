// vorlan's writing operations of the database layer: building the record image, delete,
// re-read, refresh, append and save.
#include <cstring>

#include "db/db_layer.h"
#include "db/db_locks.h"
#include "db/log_open_guard.h"
#include "engine/memo_kind.h"

namespace door {

using detail::HeldLocks;

namespace {

constexpr const char* kRefreshFailed = " - Can`t Refresh the Database! ";
constexpr const char* kChangedUnderUs = " Values Not Saved! Someone Changed Your Record! ";

// What the start of a writing operation learnt of the two open files (their status calls
// made under the locks), so that the operation needs no further status call.
struct OpenFacts {
  engine::FileFacts Data, Memo;
};

// Closes and opens again a file that is no longer the one under its name (a restore from
// a backup, a pack), so that what is written next goes to the log as it is named now; the
// in-use lock is taken on a new data file before anything is done with it. Gives the
// facts of the files open afterwards.
std::int16_t ReopenReplacedFiles(DbLayer& db, OpenFacts& facts) {
  bool same = true;
  std::int16_t code = engine::FileIsNamed(db.Table->File, db.DataFileName, same, &facts.Data);
  if (code == 0 && !same) {
    engine::CloseTable(db.Table);
    db.Table.reset();  // a close that could not write keeps the handle: it is stale anyway
    code = engine::OpenTable(db.DataFileName, 1, db.Table);
    if (code == 0) code = engine::FileFactsOf(db.Table->File, facts.Data);
  }
  // The lock must stand on the data file written next (also after a reopen the check
  // before did not see, at the end of an earlier operation).
  if (code == 0) code = FollowLogOpen(db, facts.Data);
  if (code != 0) return code;
  code = engine::FileIsNamed(db.Memo->File, db.MemoFileName, same, &facts.Memo);
  if (code == 0 && !same) {
    engine::CloseMemoFile(db.Memo);
    code = engine::OpenMemoFile(db.MemoFileName, 1, db.Memo);
    if (code == 0) code = engine::FileFactsOf(db.Memo->File, facts.Memo);
    // The pair as it is named now must still be one this program may write.
    if (code == 0) code = engine::CheckMemoFileKind(db.Table.get(), db.Memo.get());
  }
  return code;
}

// The start of every writing operation and the refresh: both files open (a failed reopen
// is retried here), each still the file under its name and the in-use lock on the data
// file; in shared mode the locks (withLocks: both, else the table lock) and the record
// count re-read under them. The locks then stay held to the operation's last write. On
// failure every lock taken is released again and the code returned; nothing is reported.
std::int16_t PrepareWrite(DbLayer& db, HeldLocks& held, bool bothLocks, OpenFacts& facts) {
  std::int16_t code = detail::ReopenIfNeeded(db);
  if (code != 0) return code;
  if (!db.SharedMode) return ReopenReplacedFiles(db, facts);
  // The check is made under the locks, so no replacement can slip in between; a file
  // found replaced is opened again and the locks are taken on the file under the name.
  for (int attempt = 0;; ++attempt) {
    code = bothLocks ? detail::TakeBothLocks(db, held) : detail::TakeTableLock(db, held);
    if (code != 0) return code;
    bool dataSame = true, memoSame = true;
    code = engine::FileIsNamed(db.Table->File, db.DataFileName, dataSame, &facts.Data);
    if (code == 0)
      code = engine::FileIsNamed(db.Memo->File, db.MemoFileName, memoSame, &facts.Memo);
    if (code == 0 && dataSame && memoSame) code = FollowLogOpen(db, facts.Data);
    if (code == 0 && dataSame && memoSame) break;
    detail::ReleaseLocks(db, held);
    if (code != 0) return code;
    if (attempt == 2) return engine::ErrHeaderChanged;
    code = ReopenReplacedFiles(db, facts);
    if (code != 0) return code;
  }
  code = engine::RefreshHeader(db.Table.get());
  if (code != 0) detail::ReleaseLocks(db, held);
  return code;
}

// After a change that is in the files: release the locks and close and reopen both files
// (memoToo) or the data file, so the next operation works on a fresh header, directory
// and memo header. The change stays reported as done whatever fails here: closing drops
// any lock still held, and a file that could not be opened again is opened at the start
// of the next operation (ReopenIfNeeded).
void FinishDurable(DbLayer& db, HeldLocks& held, bool memoToo) {
  detail::ReleaseLocks(db, held);
  std::int16_t code = 0;
  if (memoToo) {
    engine::CloseMemoFile(db.Memo);
    code = engine::OpenMemoFile(db.MemoFileName, 1, db.Memo);
  }
  if (code == 0) {
    if (engine::CloseTable(db.Table) != 0) db.Table.reset();
    code = engine::OpenTable(db.DataFileName, 1, db.Table);
  }
  db.OpenFailed = code != 0;
}

std::int16_t PutMemoReference(DbLayer& db) {
  db.LogEntry.Set(MEMOFLD, db.MemoRef);
  char type = 0;
  return engine::PutField(db.Table.get(), "MEMOFLD", type, db.RecordBuffer, db.MemoRef);
}

std::int16_t SyncMemo(DbLayer& db) { return engine::SyncMemoFile(db.Memo.get()); }
std::int16_t SyncData(DbLayer& db) { return engine::SyncTable(db.Table.get()); }

}  // namespace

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

// A save's and a delete's guard, under the locks PrepareWrite took: the record on disk
// must still be the one read. When it is not (or cannot be read), the locks are released,
// the boxes shown, and false given with code holding what to return.
bool RecordStillAsRead(DbLayer& db, vor::ScreenKit& kit, HeldLocks& held, std::int16_t& code) {
  bool readOk = false;
  code = Reread(db, readOk);
  if (readOk) CompareWithSaved(db);
  if (db.RecordUnchanged) return true;
  detail::ReleaseLocks(db, held);
  db.DbError = code;
  if (!readOk) ReportDbError(db, kit, " - Can`t Re-Get the Record! ");
  ReportDbError(db, kit, kChangedUnderUs);
  db.DbBusy = false;
  return false;
}

}  // namespace

std::int16_t PutEntryToBuffer(DbLayer& db, vor::ScreenKit& kit) {
  db.RecordBuffer.fill(' ');
  // The field directory comes from the open data file (a failed reopen is retried here).
  detail::ReopenIfNeeded(db);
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
  db.RecordUnchanged = false;
  HeldLocks held;
  OpenFacts facts;
  std::int16_t code = PrepareWrite(db, held, false, facts);
  // As a save: only the record as it was read is marked; under the table lock nobody can
  // change it between the comparison and the mark.
  if (code == 0 && !RecordStillAsRead(db, kit, held, code)) return code;
  if (code == 0) code = engine::MarkRecordDeleted(db.Table.get(), db.CurrentRecNo);
  if (code == 0) code = SyncData(db);
  db.DbError = code;
  if (code != 0) {
    detail::ReleaseLocks(db, held);
    ReportDbError(db, kit, " - Can`t Delete the Record!");
  } else {
    FinishDurable(db, held, false);
  }
  db.DbBusy = false;
  return code;
}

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
  HeldLocks held;
  // Both locks whatever SharedMode says (its callers call it only when sharing).
  OpenFacts facts;
  std::int16_t code = detail::ReopenIfNeeded(db);
  if (code == 0) code = ReopenReplacedFiles(db, facts);
  if (code == 0) code = detail::TakeMemoLock(db, held);
  if (code == 0) code = detail::TakeTableLock(db, held);
  // The reopen ends the memo lock taken through the old file (the handle then no longer
  // counts it as held); the table lock still keeps every writer out until the count is read.
  if (code == 0) code = engine::ReopenMemoFile(db.Memo.get());
  if (code == 0) code = engine::RefreshHeader(db.Table.get());
  const std::int16_t released = detail::ReleaseLocks(db, held);
  if (code == 0) code = released;
  db.DbError = code;
  if (code != 0) ReportDbError(db, kit, kRefreshFailed);
  db.DbBusy = false;
  return code;
}

std::int16_t AppendEntry(DbLayer& db, vor::ScreenKit& kit) {
  db.DbBusy = true;
  HeldLocks held;
  // One lock hold from the re-read of the count to the last write: nobody can append in
  // between, so the record lands behind the last one and its number is its own.
  OpenFacts facts;
  std::int16_t code = PrepareWrite(db, held, true, facts);
  if (code != 0 && db.SharedMode) {
    db.DbError = code;
    ReportDbError(db, kit, kRefreshFailed);
  }
  // A log whose count runs past its file takes nothing, not even the memo. Both sizes
  // come from the status calls of the check just made under the locks.
  if (code == 0) code = engine::CheckRecordCount(db.Table.get(), facts.Data.Size);
  const bool countPastEnd = code == engine::ErrCountPastEnd;
  if (code == 0)
    code = engine::AppendMemo(db.Memo.get(), db.MemoText, db.MemoRef, facts.Memo.Size);
  if (code == 0) code = SyncMemo(db);
  bool recordStage = false;
  std::int32_t added = 0;
  if (code == 0) {
    recordStage = true;
    code = PutMemoReference(db);
    if (code == 0) code = engine::AddRecord(db.Table.get(), engine::AppendMark, db.RecordBuffer);
    if (code == 0) {
      added = db.Table->RecCount;
      code = SyncData(db);
      // Not known to be on disk: take it out of the count again, so that it is not in the
      // log while it is reported as not added.
      if (code != 0) engine::WithdrawLastRecord(db.Table.get());
    }
  }
  db.DbError = code;
  if (code != 0) {
    detail::ReleaseLocks(db, held);
    const char* text = recordStage || countPastEnd ? (code == engine::ErrCountPastEnd
                                          ? " Log Damaged! Values Not Appended to DBF! "
                                          : " Values Not Appended to DBF! ")
                                   : (code == engine::ErrMemoNextPastEnd
                                          ? " Log Damaged! Values Not Appended to DBT! "
                                          : " Values Not Appended to DBT! ");
    ReportDbError(db, kit, text);
    if (db.Table) db.CurrentRecNo = db.Table->HeaderRecCount();
  } else {
    FinishDurable(db, held, true);
    db.CurrentRecNo = added;
  }
  db.DbBusy = false;
  return code;
}

std::int16_t SaveEntry(DbLayer& db, vor::ScreenKit& kit) {
  db.DbBusy = true;
  const bool keepMemo = db.KeepMemo;
  db.KeepMemo = false;  // for this save only
  db.RecordUnchanged = false;
  HeldLocks held;
  OpenFacts facts;
  // Both locks are held from the re-read to the last write, so nobody can change the
  // record between the comparison and our write.
  std::int16_t code = PrepareWrite(db, held, true, facts);
  if (code != 0) {
    db.DbError = code;
    if (db.SharedMode) ReportDbError(db, kit, kRefreshFailed);
    ReportDbError(db, kit, " Values Not Re-Saved to DBT! ");
    db.DbBusy = false;
    return code;
  }
  if (!RecordStillAsRead(db, kit, held, code)) return code;
  bool newBlocks = db.MemoChanged;
  if (!keepMemo) {
    if (!newBlocks) {
      code = engine::RewriteMemo(db.Memo.get(), db.MemoText, db.MemoRef);
      // The text and its two end marks do not fit the memo's own blocks: new blocks.
      if (code == engine::ErrMemoNoRoom) newBlocks = true;
    }
    if (newBlocks) code = engine::AppendMemo(db.Memo.get(), db.MemoText, db.MemoRef);
    if (code == 0) code = SyncMemo(db);
  }
  bool recordStage = false;
  if (code == 0) {
    recordStage = true;
    if (newBlocks && !keepMemo) code = PutMemoReference(db);
    if (code == 0) code = engine::PutRecord(db.Table.get(), db.CurrentRecNo, db.RecordBuffer);
    if (code == 0) code = SyncData(db);
  }
  db.DbError = code;
  if (code != 0) {
    detail::ReleaseLocks(db, held);
    ReportDbError(db, kit,
                  recordStage ? " Values Not Re-Saved to DBF! " : " Values Not Re-Saved to DBT! ");
  } else {
    FinishDurable(db, held, true);
  }
  db.DbBusy = false;
  return code;
}

}  // namespace door
