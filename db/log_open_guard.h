// vorlan's side of the log's guards (engine/log_guard.h), called by OpenDatabase and the
// close paths of the database layer.
//
// GuardLogOpen, before the files are opened: takes the shared in-use lock of the data
// file for this layer, so no vorpack or vorcheck starts while the log is open here, and
// refuses, with the error box and OpenFailed set, a log that vorpack holds (ErrLogInUse)
// or whose pack switch was left half done (ErrPackPending: the box tells the user to run
// vorpack). A data file that cannot be opened is left to the open itself to report.
// ReleaseLogOpen lets the lock go (closing and failed opening).
//
// vorpack holds the log alone itself and carries the same layer: it switches the guard
// off for its layer (DbLayer::AnnounceInUse).
#pragma once

#include <cstdint>

#include "db/db_layer.h"
#include "screen/screen_kit.h"

namespace door {

std::int16_t GuardLogOpen(DbLayer& db, vor::ScreenKit& kit);
void ReleaseLogOpen(DbLayer& db);
// True while this layer holds the in-use lock.
bool HoldsLogOpen(const DbLayer& db);

// The in-use lock follows a data file replaced under the session (a restore from a
// backup copies the files and renames them into place): a lock left on a file no longer
// named protects nothing, and vorpack would pack the log under a running vorlan.
//
// FollowLogOpen, with the facts of the data file the layer has open now (its table): when
// the lock stands on another file, it is taken on the file under the name, which must be
// that one, and only then let go on the old one. 0 when the lock stands on the open file
// (or the layer announces nothing, or the lock cannot be had for another reason, as at
// the open); ErrLogInUse when vorpack or vorcheck holds the new file, ErrPackPending when
// its pack switch is half done, ErrHeaderChanged when the name was replaced once more
// meanwhile: then the old lock stays and the caller gives its operation up. No box.
std::int16_t FollowLogOpen(DbLayer& db, const engine::FileFacts& table);
// For the idle key wait: when the file under the data file's name is not the one the
// lock stands on, the lock is taken on it (the table follows at the next operation).
// Quiet; a refusal leaves the old lock, and the next operation is refused in its turn.
void FollowReplacedLog(DbLayer& db);

}  // namespace door
