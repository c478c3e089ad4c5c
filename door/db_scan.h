// Scans: reading a stretch of the log record after record, for search and the text
// export, with each record left in the layer exactly as ReadRecord would leave it.
//
// For every record number from `first` to `last` (ascending when first <= last,
// descending otherwise) ScanRecords sets CurrentRecNo, RecordStatus and SavedRecord, and
// for an active record the "TotalRec#"/"ReadRec#" line, RecordBuffer and LogEntry, then
// calls visit, which gives false to end the scan. A read that fails shows ReadRecord's
// box (" - Can`t Get the Record!") and ends the scan; its code is the result and stays in
// DbError. Records are read in runs; in shared mode each run is one table-lock hold, so a
// writer waits at most one run.
#pragma once

#include <cstdint>
#include <functional>

#include "door/db_layer.h"
#include "screen/screen_kit.h"

namespace door {

// Records read per run.
inline constexpr std::int32_t kScanRunRecords = 256;

std::int16_t ScanRecords(DbLayer& db, vor::ScreenKit& kit, std::int32_t first,
                         std::int32_t last, const std::function<bool(DbLayer& db)>& visit);

}  // namespace door
