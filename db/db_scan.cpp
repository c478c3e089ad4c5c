// Scans over the log (see db_scan.h).
//
// The run reader keeps the layer one step behind the file where that costs nothing: a
// record that is read but not visited (deleted, invalid, or refused by the quick test)
// is only noted, and the layer is brought to the state ReadRecord would have left
// (SavedRecord and the status of the last record read; counters, RecordBuffer and
// LogEntry of the last active one) before anything that can be seen: a visit, a box of
// the record-by-record fallback, a lock failure, the end of the scan.
#include "db/db_scan.h"

#include <algorithm>
#include <cstring>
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

struct RunScanner {
  RunScanner(DbLayer& d, vor::ScreenKit& k, const Want& w, const Visit& v)
      : db(d), kit(k), want(w), visit(v) {}
  DbLayer& db;
  vor::ScreenKit& kit;
  const Want& want;
  const Visit& visit;

  std::vector<std::uint8_t> images = std::vector<std::uint8_t>(
      std::size_t(kScanRunRecords) * kLogRecordLength);
  std::vector<std::int16_t> statuses = std::vector<std::int16_t>(kScanRunRecords);
  bool firstActive = true;  // the first active record is always taken in full

  // Noted, not yet in the layer: the last record read (when it is not the last record
  // taken in full), and the last active record (when it was not taken in full).
  struct Noted {
    bool held = false;
    std::int32_t number = 0;
    std::int16_t status = 0;
    const std::uint8_t* at = nullptr;  // in images, until the run ends
    RecordImage copy{};
  };
  Noted lastRead, lastActive;

  static void Note(Noted& noted, std::int32_t n, std::int16_t status, const std::uint8_t* at) {
    noted.held = true;
    noted.number = n;
    noted.status = status;
    noted.at = at;
  }

  void Keep(Noted& n) {
    if (n.held && n.at != nullptr) {
      std::memcpy(n.copy.data(), n.at, kLogRecordLength);
      n.at = nullptr;
    }
  }
  static const std::uint8_t* Image(const Noted& n) { return n.at ? n.at : n.copy.data(); }

  // The layer as ReadRecord would have left it after the records read so far.
  std::int16_t Settle() {
    const bool settled = lastActive.held || lastRead.held;
    if (lastActive.held) {
      lastActive.held = false;
      db.CurrentRecNo = lastActive.number;
      std::memcpy(db.SavedRecord.data(), Image(lastActive), kLogRecordLength);
      db.RecordStatus = engine::StatusActive;
      WriteCounters(db, kit);
      db.RecordBuffer = db.SavedRecord;
      const std::int16_t code = GetEntryFromBuffer(db, kit);
      if (code != 0) return code;
    }
    if (lastRead.held) {
      lastRead.held = false;
      db.CurrentRecNo = lastRead.number;
      std::memcpy(db.SavedRecord.data(), Image(lastRead), kLogRecordLength);
      db.RecordStatus = lastRead.status;
    }
    // A ReadRecord of what was noted would have left 0; with nothing noted, DbError stays
    // as the last visit left it.
    if (settled) db.DbError = 0;
    return 0;
  }

  // One record of a run that was read. False ends the scan: ended when visit ended it,
  // else code holds the failure.
  bool Take(std::int32_t n, std::int16_t status, const std::uint8_t* image, std::int16_t& code,
            bool& ended) {
    if (status != engine::StatusActive) {
      Note(lastRead, n, status, image);
      return true;
    }
    if (!firstActive && want && !want(image)) {
      Note(lastActive, n, status, image);
      lastRead.held = false;
      return true;
    }
    firstActive = false;
    lastActive.held = lastRead.held = false;
    db.CurrentRecNo = n;
    std::memcpy(db.SavedRecord.data(), image, kLogRecordLength);
    db.RecordStatus = engine::StatusActive;
    db.DbError = 0;
    WriteCounters(db, kit);
    db.RecordBuffer = db.SavedRecord;
    code = GetEntryFromBuffer(db, kit);
    if (code != 0) return false;
    // Only a record that passes the quick test reaches visit, as in OneByOne.
    if (want && !want(image)) return true;
    if (!visit(db)) {
      ended = true;
      return false;
    }
    return true;
  }

  std::int16_t Run(std::int32_t first, std::int32_t last) {
    const bool up = first <= last;
    std::int64_t n = first;
    auto inRange = [&](std::int64_t k) { return up ? k <= last : k >= last; };
    while (inRange(n)) {
      const std::int32_t count = db.Table->RecCount;
      if (n < 1 || n > count) {
        // Outside the table: ReadRecord reports it.
        if (const std::int16_t code = Settle(); code != 0) return code;
        bool ended = false;
        const std::int16_t code =
            OneByOne(db, kit, std::int32_t(n), std::int32_t(n), want, visit, &ended);
        if (code != 0 || ended) return code;
        n += up ? 1 : -1;
        continue;
      }
      // The run [lo, hi] in file order; visited from n towards last.
      std::int32_t lo, hi;
      if (up) {
        lo = std::int32_t(n);
        hi = std::int32_t(std::min<std::int64_t>({std::int64_t(last), n + kScanRunRecords - 1,
                                                  std::int64_t(count)}));
      } else {
        hi = std::int32_t(n);
        lo = std::int32_t(std::max<std::int64_t>({std::int64_t(last), n - kScanRunRecords + 1,
                                                  std::int64_t(1)}));
      }
      const std::int32_t size = hi - lo + 1;

      db.DbBusy = true;
      detail::HeldLocks held;
      std::int16_t code = db.SharedMode ? detail::TakeTableLock(db, held) : 0;
      if (code != 0) {
        // As ReadRecord: the lock's code, no box, the record not read.
        db.DbBusy = false;
        if (const std::int16_t settled = Settle(); settled != 0) return settled;
        db.CurrentRecNo = std::int32_t(n);
        db.DbError = code;
        return code;
      }
      code = engine::GetRecordRun(db.Table.get(), lo, size, images, statuses);
      const std::int16_t released = detail::ReleaseLocks(db, held);
      db.DbBusy = false;
      if (code != 0) {
        // Read record by record, so any failure is shown as ReadRecord shows it.
        if (const std::int16_t settled = Settle(); settled != 0) return settled;
        bool ended = false;
        code = OneByOne(db, kit, std::int32_t(n), up ? hi : lo, want, visit, &ended);
        if (code != 0 || ended) return code;
        n = up ? std::int64_t(hi) + 1 : std::int64_t(lo) - 1;
        continue;
      }
      if (released != 0) {
        // As ReadRecord of the first record: read, but the release failed.
        if (const std::int16_t settled = Settle(); settled != 0) return settled;
        const std::size_t i = std::size_t(n - lo);
        db.CurrentRecNo = std::int32_t(n);
        std::memcpy(db.SavedRecord.data(), &images[i * kLogRecordLength], kLogRecordLength);
        db.RecordStatus = statuses[i];
        db.DbError = released;
        return released;
      }
      for (std::int32_t k = 0; k < size; ++k) {
        const std::int32_t number = up ? lo + k : hi - k;
        const std::size_t i = std::size_t(number - lo);
        bool ended = false;
        std::int16_t taken = 0;
        if (!Take(number, statuses[i], &images[i * kLogRecordLength], taken, ended)) {
          return ended ? 0 : taken;
        }
      }
      Keep(lastRead);
      Keep(lastActive);
      n = up ? std::int64_t(hi) + 1 : std::int64_t(lo) - 1;
    }
    return Settle();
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
