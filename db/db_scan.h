// Scans: reading a stretch of the log record after record, for search and the text
// export, with each record left in the layer exactly as ReadRecord would leave it.
//
// For every record number from `first` to `last` (ascending when first <= last,
// descending otherwise) ScanRecords sets CurrentRecNo, RecordStatus and SavedRecord, and
// for an active record the "TotalRec#"/"ReadRec#" line, RecordBuffer and LogEntry, then
// calls visit, which gives false to end the scan. A record that cannot be read (the
// engine refuses it or the file ends before it) is passed and counted in the layer's
// UnreadableRecords, and the scan goes on: the first of a scan shows ReadRecord's box
// (" - Can`t Get the Record!"), the others none. Anything else that fails (the file
// cannot be opened again, a lock, the record's fields) ends the scan; its code is the
// result and stays in DbError. A scan that reached its end gives 0, whatever it passed. Records are read in runs; in shared mode each run is one table-lock hold, so a
// writer waits at most one run. visit is called with no table lock held, so a visit may
// take the memo lock (the export's memo hold) and the lock order stays memo lock, then
// table lock.
//
// What the user sees and what the layer holds afterwards are those of calling ReadRecord
// for each number in turn (quietly after the first unreadable record): the same visits
// in the same order, the same counters left on the window's first row, the same boxes,
// the same CurrentRecNo, RecordStatus, SavedRecord, RecordBuffer, LogEntry and DbError
// at the end. A run that cannot be read
// in one piece (a short or failing read, a record number outside the table, a record
// length other than the log table's) is read record by record with ReadRecord, so every
// failure is reported exactly as ReadRecord reports it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/db_layer.h"
#include "screen/screen_kit.h"

namespace door {

// Records read per run.
inline constexpr std::int32_t kScanRunRecords = 256;

std::int16_t ScanRecords(DbLayer& db, vor::ScreenKit& kit, std::int32_t first,
                         std::int32_t last, const std::function<bool(DbLayer& db)>& visit);

// ScanRecords with a quick test on the raw record image (kLogRecordLength bytes, delete
// flag first) of each active record: only records it passes are taken into LogEntry and
// visited. It must pass every record that visit would act on; the rest are skipped
// without the cost of filling LogEntry, while the layer's state at the end (the counters
// and LogEntry of the last active record read included) is still that of ScanRecords.
std::int16_t ScanRecordsWhere(DbLayer& db, vor::ScreenKit& kit, std::int32_t first,
                              std::int32_t last,
                              const std::function<bool(const std::uint8_t* image)>& want,
                              const std::function<bool(DbLayer& db)>& visit);

// The same scan with one ReadRecord per record (one lock hold per record in shared mode):
// the reference the run reader is measured and tested against.
std::int16_t ScanRecordsOneByOne(DbLayer& db, vor::ScreenKit& kit, std::int32_t first,
                                 std::int32_t last,
                                 const std::function<bool(DbLayer& db)>& visit);

}  // namespace door
