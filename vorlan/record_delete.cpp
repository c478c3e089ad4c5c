// Ownership and delete (see record_delete.h).
#include "vorlan/record_delete.h"

#include "vorlan/main_screen.h"
#include "vorlan/user_key.h"
#include "screen/line_editor.h"

namespace door {

bool IsRecordOwner(const Session& s, const LogEntry& entry) {
  return s.OwnerOverride || KeyMatchesOwner(entry[FN17], s.UserKey, s.UserKeyDigest);
}

const std::string& DeletePromptRepair() {
  // Columns 15-64 of the memo divider: 14 double lines, "< MEMO FIELD >", 22 double lines.
  static const std::string piece = MemoDivider().substr(14, 50);
  return piece;
}

void DeleteWithCheck(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  // The test reads WorkingEntry, but DeleteRecord is given only db, so the caller must have both
  // on the same record; SearchList copies LogEntry over right after reading it.
  if (!IsRecordOwner(s, s.WorkingEntry)) {
    vor::WriteAt(kit, " SORRY! You can't delete another person's record ", 10, 16, s.AlertAttr);
    vor::Delay(kit, 2000);
  } else if (vor::AskYesNo(kit, " Do you really want to DELETE the record?", 10, 16, s.AlertAttr,
                           'N')) {
    vor::WriteAt(kit, "        MARKING THE RECORD AS 'DELETED'.      ", 10, 16, s.AlertAttr);
    vor::Delay(kit, 2000);
    DeleteRecord(db, kit);
  }
  // Runs after a refusal, a No and a delete alike. The refusal's 49 characters from column 16 end
  // at column 64, the last of the 50 restored from column 15.
  vor::WriteAt(kit, s.SearchMode ? std::string(50, ' ') : DeletePromptRepair(), 10, 15,
               s.NormalAttr);
}

}  // namespace door
