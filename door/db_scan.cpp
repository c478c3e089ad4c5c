// Scans over the log (see db_scan.h).
#include "door/db_scan.h"

namespace door {

// Record at a time for now; the run reader replaces this body.
std::int16_t ScanRecords(DbLayer& db, vor::ScreenKit& kit, std::int32_t first,
                         std::int32_t last, const std::function<bool(DbLayer& db)>& visit) {
  const std::int32_t step = first <= last ? 1 : -1;
  for (std::int64_t n = first; step > 0 ? n <= last : n >= last; n += step) {
    db.CurrentRecNo = static_cast<std::int32_t>(n);
    const std::int16_t code = ReadRecord(db, kit);
    if (code != 0) return code;
    if (!visit(db)) break;
  }
  return 0;
}

}  // namespace door
