// vorlan's in-use lock and half-packed check around opening the log (log_open_guard.h).
#include "door/log_open_guard.h"

#include <map>

#include "engine/db_errors.h"
#include "engine/log_guard.h"

namespace door {

namespace {

bool g_skip = false;

// One guard per open layer (a process normally has one; tests make several).
std::map<const DbLayer*, engine::LogGuard>& Guards() {
  static std::map<const DbLayer*, engine::LogGuard> guards;
  return guards;
}

std::int16_t Refuse(DbLayer& db, vor::ScreenKit& kit, std::int16_t code,
                    std::string_view message) {
  db.DbError = code;
  db.OpenFailed = true;
  ReportDbError(db, kit, message);
  return code;
}

}  // namespace

std::int16_t GuardLogOpen(DbLayer& db, vor::ScreenKit& kit) {
  if (g_skip) return 0;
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
  if (code == 0) Guards()[&db] = std::move(guard);
  return 0;
}

void ReleaseLogOpen(DbLayer& db) {
  auto& guards = Guards();
  const auto it = guards.find(&db);
  if (it == guards.end()) return;
  engine::ReleaseLogGuard(it->second);
  guards.erase(it);
}

bool HoldsLogOpen(const DbLayer& db) { return Guards().count(&db) != 0; }

void SkipLogOpenGuard(bool skip) { g_skip = skip; }

}  // namespace door
