// Scans over the log (see db_scan.h).
#include "db/db_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "db/db_locks.h"
#include "engine/record_run.h"
#include "screen/text_ops.h"

namespace door {

namespace {

using Want = std::function<bool(const std::uint8_t* image)>;
using Visit = std::function<bool(DbLayer& db)>;

// The counter line ReadRecord writes for an active record.
void WriteCounters(DbLayer& db, vor::ScreenKit& kit) {
  const std::int32_t count = db.Table->HeaderRecCount();
  WriteRecordCounters(kit, count, db.CurrentRecNo, CounterWidth(count));
}

// ended (when given) is set when visit ended the scan.
std::int16_t OneByOne(DbLayer& db, vor::ScreenKit& kit, std::int32_t first, std::int32_t last,
                      const Want& want, const Visit& visit, bool* ended = nullptr) {
  const std::int32_t step = first <= last ? 1 : -1;
  for (std::int64_t n = first; step > 0 ? n <= last : n >= last; n += step) {
    db.CurrentRecNo = static_cast<std::int32_t>(n);
    // A record that cannot be read is counted and passed; only the first of a scan shows
    // its box.
    const ReadOutcome read = ReadRecordTold(db, kit, db.UnreadableRecords > 0);
    if (read == ReadOutcome::Stopped) return db.DbError;
    if (read == ReadOutcome::Unreadable) {
      ++db.UnreadableRecords;
      continue;
    }
    if (db.RecordStatus != engine::StatusActive) continue;
    if (want && !want(db.SavedRecord.data())) continue;
    if (!visit(db)) {
      if (ended) *ended = true;
      break;
    }
  }
  return 0;
}

// The run reader. It reads the log kScanRunRecords records at a time (in shared mode one
// table-lock hold each) and walks each run towards `last`. Each record it meets is
//   taken:   an active record brought into the layer in full (counters, SavedRecord,
//            RecordBuffer, LogEntry), then visited if the quick test passes it. The first
//            active record of the scan is always taken, so a table whose fields cannot be
//            taken into LogEntry fails there, as ReadRecord would;
//   skipped: an active record the quick test refuses;
//   passed:  a deleted or invalid record.
// A skipped or passed record costs nothing but remembering its slot in the run; Settle
// later brings the layer to what ReadRecord of every record in turn would have left.
//
// The run buffer's invariant: pendingActive (the last skipped record, when nothing was
// taken after it) and pendingRead (the last passed record, when nothing active came after
// it) are slots of the run now in `images`, and both are settled at the end of every run,
// before the next run overwrites `images`. So between runs nothing is pending, and the
// fallbacks below (record by record, lock or release failure) start from a settled layer.
class RunScanner {
 public:
  RunScanner(DbLayer& d, vor::ScreenKit& k, const Want& w, const Visit& v)
      : db(d), kit(k), want(w), visit(v) {}

  std::int16_t Run(std::int32_t first, std::int32_t last) {
    const bool up = first <= last;
    const int step = up ? 1 : -1;
    std::int64_t n = first;
    while (up ? n <= last : n >= last) {
      const std::int32_t count = db.Table->RecCount;
      if (n < 1 || n > count) {
        // Outside the table: ReadRecord reports it.
        if (const auto stop = RecordByRecord(n, n)) return *stop;
        n += step;
        continue;
      }
      // The run [lo, hi] in file order, walked from n towards last.
      lo = up ? std::int32_t(n)
              : std::int32_t(std::max<std::int64_t>({last, n - kScanRunRecords + 1, 1}));
      const std::int32_t hi =
          up ? std::int32_t(std::min<std::int64_t>({last, n + kScanRunRecords - 1, count}))
             : std::int32_t(n);
      const std::int32_t size = hi - lo + 1;
      std::int16_t code = 0;
      switch (ReadRun(n, size, code)) {
        case RunRead::Ended:
          return code;
        case RunRead::NotInOnePiece:
          // Read record by record, so any failure is shown as ReadRecord shows it.
          if (const auto stop = RecordByRecord(n, up ? hi : lo)) return *stop;
          break;
        case RunRead::Read:
          if (const auto stop = Walk(up, size)) return *stop;
          break;
      }
      n = up ? std::int64_t(hi) + 1 : std::int64_t(lo) - 1;
    }
    return 0;
  }

 private:
  static constexpr int kNone = -1;
  // How ReadRun went: the run is in images; it could not be read in one piece (a short
  // or failing read, the table changed under it); the scan ends (a lock or release
  // failure, left in the layer as ReadRecord leaves it).
  enum class RunRead { Read, NotInOnePiece, Ended };
  // A step's answer: nothing to go on, or the code the scan ends with.
  using Stop = std::optional<std::int16_t>;

  DbLayer& db;
  vor::ScreenKit& kit;
  const Want& want;
  const Visit& visit;

  std::vector<std::uint8_t> images =
      std::vector<std::uint8_t>(std::size_t(kScanRunRecords) * kLogRecordLength);
  std::vector<std::int16_t> statuses = std::vector<std::int16_t>(kScanRunRecords);
  std::int32_t lo = 0;  // the record number in slot 0 of images
  int pendingActive = kNone, pendingRead = kNone;
  bool takenAny = false;

  const std::uint8_t* Image(int slot) const {
    return &images[std::size_t(slot) * kLogRecordLength];
  }

  // Records from..to with ReadRecord, from a settled layer.
  Stop RecordByRecord(std::int64_t from, std::int64_t to) {
    bool ended = false;
    const std::int16_t code =
        OneByOne(db, kit, std::int32_t(from), std::int32_t(to), want, visit, &ended);
    if (code != 0 || ended) return code;
    return std::nullopt;
  }

  // Reads the run of size records from lo into images. n is the run's first record in
  // the scan's order, which a lock or release failure leaves in the layer as ReadRecord
  // of n would; code is then the scan's result.
  RunRead ReadRun(std::int64_t n, std::int32_t size, std::int16_t& code) {
    db.DbBusy = true;
    detail::HeldLocks held;
    if (db.SharedMode) {
      if (code = detail::TakeTableLock(db, held); code != 0) {
        // As ReadRecord: the lock's code, no box, the record not read.
        db.DbBusy = false;
        db.CurrentRecNo = std::int32_t(n);
        db.DbError = code;
        return RunRead::Ended;
      }
    }
    const std::int16_t read = engine::GetRecordRun(db.Table.get(), lo, size, images, statuses);
    const std::int16_t released = detail::ReleaseLocks(db, held);
    db.DbBusy = false;
    if (read != 0) return RunRead::NotInOnePiece;
    if (released != 0) {
      // As ReadRecord of n: read, but the release failed.
      const int slot = int(n - lo);
      db.CurrentRecNo = std::int32_t(n);
      std::memcpy(db.SavedRecord.data(), Image(slot), kLogRecordLength);
      db.RecordStatus = statuses[std::size_t(slot)];
      db.DbError = released;
      code = released;
      return RunRead::Ended;
    }
    return RunRead::Read;
  }

  // Takes, skips or passes each record of the run just read, then settles.
  Stop Walk(bool up, std::int32_t size) {
    for (std::int32_t k = 0; k < size; ++k) {
      const int slot = up ? k : size - 1 - k;
      const std::uint8_t* image = Image(slot);
      if (statuses[std::size_t(slot)] != engine::StatusActive) {
        pendingRead = slot;  // passed
        continue;
      }
      if (takenAny && want && !want(image)) {
        pendingActive = slot;  // skipped
        pendingRead = kNone;
        continue;
      }
      pendingActive = pendingRead = kNone;
      takenAny = true;
      if (const std::int16_t code = TakeActive(slot); code != 0) return code;
      // Only a record that passes the quick test reaches visit, as in OneByOne.
      if (want && !want(image)) continue;
      if (!visit(db)) return 0;
    }
    if (const std::int16_t code = Settle(); code != 0) return code;
    return std::nullopt;
  }

  // The active record in slot into the layer, as ReadRecord would leave it.
  std::int16_t TakeActive(int slot) {
    db.CurrentRecNo = lo + slot;
    std::memcpy(db.SavedRecord.data(), Image(slot), kLogRecordLength);
    db.RecordStatus = engine::StatusActive;
    db.DbError = 0;
    WriteCounters(db, kit);
    db.RecordBuffer = db.SavedRecord;
    return GetEntryFromBuffer(db, kit);
  }

  // The pending records into the layer: the skipped one in full, then the passed one
  // after it (its number, image and status). DbError becomes 0, as a ReadRecord of them
  // would leave it; with nothing pending it stays as the last visit left it.
  std::int16_t Settle() {
    if (pendingActive != kNone) {
      const int slot = std::exchange(pendingActive, kNone);
      if (const std::int16_t code = TakeActive(slot); code != 0) return code;
    }
    if (pendingRead != kNone) {
      const int slot = std::exchange(pendingRead, kNone);
      db.CurrentRecNo = lo + slot;
      std::memcpy(db.SavedRecord.data(), Image(slot), kLogRecordLength);
      db.RecordStatus = statuses[std::size_t(slot)];
      db.DbError = 0;
    }
    return 0;
  }
};

std::int16_t Scan(DbLayer& db, vor::ScreenKit& kit, std::int32_t first, std::int32_t last,
                  const Want& want, const Visit& visit) {
  db.UnreadableRecords = 0;
  if (!db.Table || db.Table->RecordLength() != kLogRecordLength)
    return OneByOne(db, kit, first, last, want, visit);
  RunScanner scanner(db, kit, want, visit);
  return scanner.Run(first, last);
}

}  // namespace

std::int16_t ScanRecords(DbLayer& db, vor::ScreenKit& kit, std::int32_t first,
                         std::int32_t last, const std::function<bool(DbLayer& db)>& visit) {
  return Scan(db, kit, first, last, {}, visit);
}

std::int16_t ScanRecordsWhere(DbLayer& db, vor::ScreenKit& kit, std::int32_t first,
                              std::int32_t last,
                              const std::function<bool(const std::uint8_t* image)>& want,
                              const std::function<bool(DbLayer& db)>& visit) {
  return Scan(db, kit, first, last, want, visit);
}

std::int16_t ScanRecordsOneByOne(DbLayer& db, vor::ScreenKit& kit, std::int32_t first,
                                 std::int32_t last,
                                 const std::function<bool(DbLayer& db)>& visit) {
  db.UnreadableRecords = 0;
  return OneByOne(db, kit, first, last, {}, visit);
}

}  // namespace door
