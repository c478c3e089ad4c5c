// Search (S at the main menu): the records whose value in one of six fields contains a
// typed text, listed newest first, and one of them deleted, printed or chosen.
//
// The menu on row 22 offers FN04, FN05, FN11, FN12, FN15 (a text of up to 25
// characters) and FN16 (Y for "T", N for "F"). Matching: the first 52 characters of the
// field and the value, both through UpperCase (a-z and the code-page-437 accented
// letters), the value anywhere in the field, blanks included; an empty value never
// matches. The list (SEARCH LIST, rows 4-22) holds the 50 hits with the highest record
// numbers; when more matched, "More than 50 matches: the 50 newest are listed" is shown
// for 1.5 s first, so that nobody takes an older record for missing. It opens on the
// entry chosen in the previous list of the run. Enter hands an own record to the entry
// screen in revise mode (EditRequested, ReviseMode, SearchMode left set), or refuses
// another user's; D deletes the entry (record_delete.h) and P prints it, after which the
// same field is asked again. While the list runs, row 1 shows "ReadRec#" with the
// highlighted entry's record number. Records the scan could not read are passed (the
// first one's box shown) and told after the hits: "<n> records could not be read" on the
// list's bottom line, or under "No matches were found!" (3 s instead of 1.5 s); a scan
// that stopped says "Search stopped at record <n>: error #<code>" there. Leaving the list
// puts the main frame back (no list, corners or counters left) before the field is asked
// again. Row 20 says how the text is matched while the menu and the prompt are shown.
//
// The scan reads the log in runs (db_scan.h) and skips records on their raw image when
// the field cannot match, so a search costs little more than reading the data file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_layer.h"
#include "db/log_entry.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

inline constexpr int kMaxSearchHits = 50;

struct SearchHit {
  std::int32_t RecNo = 0;
  std::string Line;  // the list line, 76 characters
};

struct SearchHits {
  std::vector<SearchHit> Hits;  // newest first, at most kMaxSearchHits
  std::int32_t Matched = 0;     // all matching records, listed or not
  std::int16_t Code = 0;        // the scan's result: not 0 when it stopped (its box shown)
  std::int32_t Unreadable = 0;  // records the scan could not read and went on past
};

// The field of menu number 1..6 (FN04, FN05, FN11, FN12, FN15, FN16).
LogField SearchFieldOf(int menuNumber);

// Whether the field text matches the value (already through UpperCase).
bool FieldMatches(std::string_view fieldText, std::string_view upperValue);

// The list line of a record: FN04, FN05, FN11, FN12 and FN15, each without trailing
// characters 0-32, padded or cut to 13, joined by " ", BA hex, " ", cut to 76.
std::string SearchListLine(const LogEntry& entry);

// Scans the log from the last record to the first for value in field (menu number);
// oneByOne reads record by record (the reference road, for tests and measurements).
SearchHits FindSearchHits(DbLayer& db, vor::ScreenKit& kit, int menuNumber,
                          std::string_view value, bool oneByOne = false);

void SearchRecords(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
