// Ownership and delete (see record_delete.h).
#include "door/record_delete.h"

#include "door/user_key.h"

namespace door {

bool IsRecordOwner(const Session& s, const LogEntry& entry) {
  return s.OwnerOverride || KeyMatchesOwner(entry[FN17], s.UserKey, s.UserKeyDigest);
}

void DeleteWithCheck(Session&, DbLayer&, vor::ScreenKit&) {}

}  // namespace door
