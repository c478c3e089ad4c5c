// vorlan's in-use lock and half-packed check around opening the log (log_open_guard.h).
#include "db/log_open_guard.h"

#include "engine/db_errors.h"
#include "engine/log_guard.h"

namespace door {

namespace {

std::int16_t Refuse(DbLayer& db, vor::ScreenKit& kit, std::int16_t code,
                    std::string_view message) {
  db.DbError = code;
  db.OpenFailed = true;
  ReportDbError(db, kit, message);
  return code;
}

}  // namespace

std::int16_t GuardLogOpen(DbLayer& db, vor::ScreenKit& kit) {
  if (!db.AnnounceInUse) return 0;
  ReleaseLogOpen(db);
  engine::LogGuard guard;
  const std::int16_t code = engine::AnnounceLogInUse(db.DataFileName, guard);
  if (code == engine::ErrLockViolation)
    return Refuse(db, kit, engine::ErrLogInUse, " The log is being packed or checked! ");
  // Checked under the lock: a switch vorpack finishes meanwhile cannot be missed.
  if (engine::PackSwitchPending(db.DataFileName)) {
    engine::ReleaseLogGuard(guard);
    return Refuse(db, kit, engine::ErrPackPending, " Log half packed! Run vorpack to finish. ");
  }
  if (code == 0) db.InUse = std::move(guard);
  return 0;
}

void ReleaseLogOpen(DbLayer& db) { engine::ReleaseLogGuard(db.InUse); }

namespace {

// The lock taken on the file under the name now; it replaces the old one when it stands
// on want (any file, when want is null). Codes as FollowLogOpen's.
std::int16_t TakeOnNamedFile(DbLayer& db, const engine::FileFacts* want) {
  engine::LogGuard guard;
  const std::int16_t code = engine::AnnounceLogInUse(db.DataFileName, guard);
  if (code == engine::ErrLockViolation) return engine::ErrLogInUse;
  if (code != 0) return 0;  // no lock to be had here at all: as at the open
  if (want != nullptr && !guard.Identity.SameFile(*want)) {
    engine::ReleaseLogGuard(guard);
    return engine::ErrHeaderChanged;
  }
  if (engine::PackSwitchPending(db.DataFileName)) {
    engine::ReleaseLogGuard(guard);
    return engine::ErrPackPending;
  }
  engine::ReleaseLogGuard(db.InUse);
  db.InUse = std::move(guard);
  return 0;
}

}  // namespace

std::int16_t FollowLogOpen(DbLayer& db, const engine::FileFacts& table) {
  if (!db.AnnounceInUse) return 0;
  if (HoldsLogOpen(db) && db.InUse.Identity.SameFile(table)) return 0;
  return TakeOnNamedFile(db, &table);
}

void FollowReplacedLog(DbLayer& db) {
  if (!db.AnnounceInUse || !HoldsLogOpen(db)) return;
  bool same = true;
  if (engine::FileIsNamed(db.InUse.File, db.DataFileName, same) != 0 || same) return;
  TakeOnNamedFile(db, nullptr);
}

bool HoldsLogOpen(const DbLayer& db) { return db.InUse.File.IsOpen(); }

}  // namespace door
