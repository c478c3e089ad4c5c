// The ownership rule and deleting the record on screen (the D key of browse and of the
// search list).
#pragma once

#include <string>

#include "db/db_layer.h"
#include "db/log_entry.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

// True with OwnerOverride, or when the entry's FN17 names the session's user (the digest
// of UserKey, or for records written before digests UserKey itself; see user_key.h).
bool IsRecordOwner(const Session& s, const LogEntry& entry);

// Deletes record CurrentRecNo (WorkingEntry on screen) after the ownership test and the
// question on row 10, then repairs row 10 from column 15: 50 blanks while searching (the
// search list covers the row), else the piece of the memo divider that stands there.
// Another user's record: " SORRY! You can't delete another person's record " for 2 s.
// Own record: " Do you really want to DELETE the record? [N] "; on Y "MARKING THE RECORD
// AS 'DELETED'." for 2 s, then DeleteRecord (which shows its own failures).
void DeleteWithCheck(Session& s, DbLayer& db, vor::ScreenKit& kit);

// The 50 characters DeleteWithCheck puts back on row 10 from column 15 outside search.
const std::string& DeletePromptRepair();

}  // namespace door
