// The ownership rule and deleting the record on screen (the D key of browse and of the
// search list).
#pragma once

#include "door/db_layer.h"
#include "door/log_entry.h"
#include "door/session.h"
#include "screen/screen_kit.h"

namespace door {

// True with OwnerOverride, or when the entry's FN17 names the session's user (the digest
// of UserKey, or for records written before digests UserKey itself; see user_key.h).
bool IsRecordOwner(const Session& s, const LogEntry& entry);

// Deletes record CurrentRecNo (WorkingEntry on screen) after the ownership test and the
// question on row 10, then repairs row 10.
void DeleteWithCheck(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
