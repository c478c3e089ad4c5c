// The drop file "DOOR.SYS" that a bulletin-board system writes before it starts the door:
// one value a line, read with ReadConfigLine (so each line is cut to 80 characters).
//
//   line 10 CallerName       line 13 CallerDataPhone   line 17 CallerLastDate
//   line 11 CallerLocation   line 14 CallerPassword    (the date of the previous call)
//   line 12 CallerHomePhone  other lines are not used
//
// Caller items are cut to 40 characters. A file of fewer than 17 lines gives empty items.
#pragma once

#include <string>
#include <string_view>

namespace door {

struct Session;

// Line 17 as "mm/dd/yy". Besides that form, boards write mm-dd-yy, mm/dd/yyyy and
// mm-dd-yyyy; those are turned into the same day's "mm/dd/yy" (the year's last two
// digits), so that comparing it with stored dates (two-digit years, below 80 in this century)
// compares like with like.
// Trailing blanks are dropped first; any other text is only cut to 8 characters.
std::string NormaliseLastDate(std::string_view line17);

// Fills the caller items of the session from a whole drop file.
void ApplyDropFile(Session& session, std::string_view fileBytes);

// UserKey in door mode: the caller's name, a blank and the password, cut to 40
// characters (a 40-character name leaves no room for the password).
std::string FormDoorUserKey(std::string_view callerName, std::string_view callerPassword);

}  // namespace door
