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

}  // namespace door
