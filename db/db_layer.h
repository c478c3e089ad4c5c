// The program database layer: the only road from vorlan's screens (and vorpack) to the
// table engine. It owns the open data and memo files for the whole run, the layer's
// LogEntry, the record images and MemoText, and performs each database task on the one
// log table with the shared-mode locks around it, a busy flag up while it runs and any
// failure shown in the error box (ReportDbError).
//
// Every operation leaves its result code in DbError (0 success; file-system codes 1-255;
// the engine's -1 and 501 upwards, engine/db_errors.h) and returns it as well.
//
// Locks (SharedMode only): the memo lock is always taken before the table lock and
// released before it. A lock that cannot be taken skips the step it guards without a box;
// its code stays in DbError. Waits for a lock have no limit but the hang-up: in vorlan a
// wait gives up (ErrWaitAbandoned) when SIGHUP or SIGTERM came, and its step is skipped.
//
// Durability: after a successful append, save or delete the files written are synced
// before the locks are released, so a change is on disk before it is reported done. Once
// it is, nothing after it (the release, the close and reopen) makes it a failure: a
// file that could not be opened again is opened at the start of the next operation.
//
// Replaced files: before an append, save, delete or refresh each file is checked to be
// still the one under its name (device and inode); one that is not (a restore, a pack)
// is closed and opened again first, so nothing is written into a file no longer named.
//
// The packer carries ReportDbError, GetEntryFromBuffer, OpenDatabase, CloseDatabase,
// ReadMemo and ReadRecord (db_core.cpp, which needs only the engine and ScreenKit);
// PutEntryToBuffer, DeleteRecord, RereadRecord, RefreshDatabase, AppendEntry and
// SaveEntry are in db_write.cpp, the display operations in record_display.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/log_entry.h"
#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine/engine_settings.h"
#include "engine/log_guard.h"
#include "screen/screen_kit.h"

namespace door {

using RecordImage = std::array<std::uint8_t, kLogRecordLength>;

struct DbLayer {
  engine::TablePtr Table;  // the open data file DataFileName
  engine::MemoPtr Memo;    // the open memo file MemoFileName
  std::string DataFileName;
  std::string MemoFileName;

  std::int16_t DbError = 0;
  ::door::LogEntry LogEntry;  // the layer's copy of one record
  RecordImage RecordBuffer{};  // built by PutEntryToBuffer, read by GetEntryFromBuffer
  RecordImage SavedRecord{};   // the current record exactly as ReadRecord last read it
  // GetEntryFromBuffer's field places (FindField's offset and length; length 0: not
  // found) in the table whose OpenNumber is FieldsOpen; found again for any other open.
  struct FieldPlace {
    std::uint16_t Offset = 0, Length = 0;
  };
  std::uint64_t FieldsOpen = 0;
  std::array<FieldPlace, kLogFieldCount> FieldPlaces{};
  RecordImage FreshRecord{};   // the same record as RereadRecord read it again
  std::int32_t CurrentRecNo = 0;  // record to read, save or delete; set by AppendEntry
  std::int16_t RecordStatus = 0;  // of the last read: 0 active, 1 deleted, -1 invalid
  bool RecordUnchanged = false;   // RereadRecord found FreshRecord equal to SavedRecord

  // Memo text of the current record: bytes up to the first NUL or 0x1A, lines separated
  // by CR LF. Reserved once (MaxMemoSize bytes) at start-up by ReserveMemoText.
  std::vector<std::uint8_t> MemoText;
  // Reference of the memo to read, rewrite or that was appended (10 characters). The
  // caller sets it from the MEMOFLD of the record on screen before ReadMemo and SaveEntry;
  // AppendEntry and SaveEntry leave the new reference here and in LogEntry's MEMOFLD.
  std::string MemoRef;
  bool MemoChanged = false;  // the edited memo needs more blocks than before: new blocks
  // The last ReadMemo failed: MemoText does not hold the record's memo.
  bool MemoUnread = false;
  // SaveEntry leaves the record's memo and its reference as they are in the files (the
  // memo on the screen is not the record's: it could not be read and was not edited).
  // Whoever calls SaveEntry sets it for that save.
  bool KeepMemo = false;
  // The memo lock is held for a stretch of reads (BeginMemoHold).
  bool MemoHeld = false;

  // Records the last scan (db_scan.h) could not read and went on past.
  std::int32_t UnreadableRecords = 0;

  bool DbBusy = false;      // an operation runs: the idle clock refresh is skipped
  bool SharedMode = false;  // lock and refresh (configuration letter N; never in vorpack)
  bool OpenFailed = false;  // OpenDatabase failed; the closing step is skipped
  // The log's in-use lock, held while the log is open (log_open_guard.h). vorpack holds
  // the log alone and turns AnnounceInUse off for its layer.
  engine::LogGuard InUse;
  bool AnnounceInUse = true;

  // NextMemoLine's state (shared with the memo pad).
  std::size_t MemoCursor = 0;
  std::string MemoLine;
  bool MemoEnd = false;

  std::uint8_t HeaderAttr = 112;  // attribute of the error box
};

// The record count of the open data file; 0 when none is open.
inline std::int32_t RecordCount(const DbLayer& db) { return db.Table ? db.Table->RecCount : 0; }

// Reserves MemoText (MaxMemoSize bytes, all zero); false when the memory cannot be had.
bool ReserveMemoText(DbLayer& db);

// ---- db_core.cpp: the operations both programs carry ----

// The error box: " ERROR WITH DBF FILES " at row 13, column 21, a bell, " Error #" with
// DbError (at most 3 characters) and "." at row 15, column 27, the message (at most 48
// characters) at row 17, column 21, all in HeaderAttr; then 3000 ms. The texts stay.
// The places of the number (12 columns) and the message (48) are blanked in the kit's
// TextAttr first, so nothing of an earlier box shows behind a shorter text.
void ReportDbError(DbLayer& db, vor::ScreenKit& kit, std::string_view message);

// RecordBuffer -> LogEntry, all 23 fields at their full width. " Values Not Got from
// Buffer!" when the last field's code is not 0.
std::int16_t GetEntryFromBuffer(DbLayer& db, vor::ScreenKit& kit);

// Opens DataFileName, then MemoFileName, both in shared mode 1. On failure: "Problem
// Opening DBF's" (or, for a file the user may read but not write, "You may read this
// log but not write it."), OpenFailed set, and neither file left open. A memo file that
// is not a dBASE III one (engine/memo_kind.h) is refused so, with ErrNotDbase3Memo and
// " Not a dBASE III Memo File! Log Not Opened. ".
// (Every other operation opens again a file a failed reopen left closed, first.)
std::int16_t OpenDatabase(DbLayer& db, vor::ScreenKit& kit);

// Whether the file (found as the engine finds it) opens for reading, though not for
// writing: a log the user may only read.
bool OpensOnlyForReading(std::string_view name);

// Closes the memo file, then the data file; the data file's code decides the box
// ("Problem Closing DBF's."). Closing writes no header the engine already wrote.
std::int16_t CloseDatabase(DbLayer& db, vor::ScreenKit& kit);

// Memo at MemoRef -> MemoText, under the memo lock. A blank MemoRef or block 0 (no memo,
// as other dBASE tools store it) reads as an empty memo. " - Can`t Get the Memo Field! "
// on failure; MemoText then holds an empty text, never the previous record's memo.
// Inside a memo hold (below) it reads under the hold's lock instead of its own.
std::int16_t ReadMemo(DbLayer& db, vor::ScreenKit& kit);

// Shared mode: the memo lock held over a stretch of ReadMemo calls (the export's run of
// records), with the memo file read ahead while it is held, so that a run costs one lock
// hold instead of one per memo. A table lock taken meanwhile comes after it (the lock
// order: memo lock, then table lock). Nothing in single use, where no lock is taken and
// the caller reads ahead as it likes. A lock that cannot be had gives its code and no
// hold: each ReadMemo then locks for itself. EndMemoHold forgets what the window holds
// and drops the lock; SetMemoReadAhead off frees the window's memory when done.
std::int16_t BeginMemoHold(DbLayer& db);
void EndMemoHold(DbLayer& db);

// Record CurrentRecNo -> SavedRecord (status in RecordStatus), under the table lock.
// A failed read: " - Can`t Get the Record!". Only an active record that was read is
// taken further: the counter line (WriteRecordCounters) with the record count and
// CurrentRecNo on the console window's first row, then SavedRecord -> RecordBuffer ->
// LogEntry. A deleted or missing record leaves RecordBuffer and LogEntry as they were.
std::int16_t ReadRecord(DbLayer& db, vor::ScreenKit& kit);

// How a ReadRecord ended, for browse and the scans, which go on past a record that
// cannot be read (Unreadable: the engine refused or could not read that record) but stop
// at anything else (Stopped: the file could not be opened again, a lock could not be
// taken or released, or the record's fields could not be taken).
enum class ReadOutcome { Read, Unreadable, Stopped };
// ReadRecord, telling how it ended; with quiet a record that cannot be read shows no box
// (the second and later of a stretch of them: one box tells of the stretch).
ReadOutcome ReadRecordTold(DbLayer& db, vor::ScreenKit& kit, bool quiet);

// The record counters, the one form every program writes them in: "TotalRec#" and total
// at column 3 of the console window's first row, "ReadRec#" and recNo at its column 67,
// each number right-aligned in width columns (CounterWidth of the record count, so that
// in a log of 10,000 records or more a shorter record number still covers every digit a
// longer one left there: "ReadRec#    1" after "ReadRec#40000", never "ReadRec#   10").
// A "ReadRec#" text longer than 13 characters (100,000 records or more) starts further
// left, so that it ends one column before the window's right side and never covers the
// frame's corner. The cursor stays where it was.
int CounterWidth(std::int32_t count);
void WriteRecordCounters(vor::ScreenKit& kit, std::int32_t total, std::int32_t recNo,
                         int width);
// The "ReadRec#" counter alone, at row of the whole screen's width (the search list's).
void WriteReadRecCounter(vor::ScreenKit& kit, int row, std::int32_t recNo, int width);

// ---- db_write.cpp: vorlan's other operations ----

// LogEntry -> RecordBuffer: 431 blanks, then every field by name (each cut to its
// width). " Values Not Put into Buffer!" when the last field's code is not 0.
std::int16_t PutEntryToBuffer(DbLayer& db, vor::ScreenKit& kit);

// Marks record CurrentRecNo deleted (table lock), syncs, then closes and reopens the data
// file. " - Can`t Delete the Record!" on failure.
std::int16_t DeleteRecord(DbLayer& db, vor::ScreenKit& kit);

// Record CurrentRecNo -> FreshRecord under the table lock; RecordUnchanged set when it
// equals SavedRecord byte for byte and is readable. " - Can`t Re-Get the Record! ".
std::int16_t RereadRecord(DbLayer& db, vor::ScreenKit& kit);

// Re-reads the memo file's header (reopening it) and the data file's record count, under
// both locks whatever SharedMode says; a data file replaced under its name is opened
// again first. " - Can`t Refresh the Database! ".
std::int16_t RefreshDatabase(DbLayer& db, vor::ScreenKit& kit);

// Writes MemoText as a new memo and RecordBuffer (filled by PutEntryToBuffer) as a new
// record behind the last one; MEMOFLD gets the new memo's reference. In shared mode both
// locks are held once, from the re-read of the record count to the sync of the record.
// Then both files are closed and reopened, and CurrentRecNo is the new record's own
// number. A record whose sync fails is taken out of the count again before the failure
// is reported. " Values Not Appended to DBT! " (refresh, locks, memo) / " ... DBF! "
// (record); with " Log Damaged! " in front when the log's header points past the end
// of its file (557, 558: nothing is written).
std::int16_t AppendEntry(DbLayer& db, vor::ScreenKit& kit);

// Writes RecordBuffer over record CurrentRecNo, and MemoText into the memo's own blocks
// (or, with MemoChanged, into new ones), unless the record in the file differs from
// SavedRecord: then " Values Not Saved! Someone Changed Your Record! " and nothing is
// written. With KeepMemo the memo file is not written at all (KeepMemo is cleared by
// every save). A memo rewritten in place must fit its blocks with both end marks, else it
// goes to new blocks as with MemoChanged. Both locks are held from the comparison to the
// last write, so no change of another user in between can be overwritten. Then sync,
// close and reopen as AppendEntry. " Values Not Re-Saved to DBT! " / " ... DBF! ".
std::int16_t SaveEntry(DbLayer& db, vor::ScreenKit& kit);

// Closes both files without the error box and without waiting: for leaving after the
// terminal went away. The locks die with the files.
void CloseDatabaseQuietly(DbLayer& db);

}  // namespace door
