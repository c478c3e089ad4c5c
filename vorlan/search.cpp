// Search (see search.h).
#include "vorlan/search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "db/db_scan.h"
#include "vorlan/main_screen.h"
#include "vorlan/record_delete.h"
#include "vorlan/record_print.h"
#include "vorlan/timing_line.h"
#include "engine/dbf_table.h"
#include "screen/edit_commands.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"
#include "screen/text_ops.h"

namespace door {

namespace {

constexpr std::size_t kMatchedLength = 52;   // characters of the field that are compared
constexpr std::size_t kValueLength = 25;
constexpr std::size_t kListColumn = 13;
constexpr std::size_t kListLineLength = 76;
// The pick list's exit commands for D, d, P and p (bound at start-up).
constexpr std::uint8_t kPickDelete = 14, kPickDeleteSmall = 15, kPickPrint = 16,
                       kPickPrintSmall = 17;

constexpr std::array<LogField, 6> kSearchFields = {FN04, FN05, FN11, FN12, FN15, FN16};
// Menu columns of "<n>" and how much of each label the menu shows.
constexpr std::array<int, 6> kMenuColumns = {3, 14, 27, 40, 53, 65};
constexpr std::array<std::size_t, 6> kMenuLabelLengths = {6, 8, 8, 8, 7, 8};
constexpr std::array<LogField, 5> kListFields = {FN04, FN05, FN11, FN12, FN15};
constexpr std::array<int, 5> kHeadColumns = {3, 19, 35, 51, 67};

const std::string& Label(const Session& s, LogField f) { return s.FieldLabels[f]; }

const std::string& SearchTitle() {
  static const std::string title = "\xF9" "SEARCH FUNCTION" "\xF9";
  return title;
}

// How the typed text is matched, on the last row of the memo area while the menu and the
// field prompt are shown.
void DrawMatchingHelp(const Session& s, vor::ScreenKit& kit) {
  vor::WriteAt(kit, "The text is found anywhere in the field, letter case ignored.", 20, 10,
               s.NormalAttr);
}

void DrawSearchMenu(const Session& s, vor::ScreenKit& kit) {
  vor::WriteAt(kit, SearchTitle(), 21, 30, s.AlertAttr);
  vor::WriteAt(kit, std::string(76, ' '), 22, 3, s.AlertAttr);
  for (int i = 0; i < 6; ++i) {
    const char item[] = {'<', char('1' + i), '>', '\0'};
    vor::WriteAt(kit, item, 22, kMenuColumns[i], s.AlertAttr);
    vor::WriteAt(kit, Label(s, kSearchFields[i]).substr(0, kMenuLabelLengths[i]), 22,
                 kMenuColumns[i] + 4, s.NormalAttr);
  }
  vor::WriteAt(kit, ":", 22, 77, s.NormalAttr);
  DrawMatchingHelp(s, kit);
}

// The upper-case table of UpperCase, for the quick test on raw images.
const std::array<std::uint8_t, 256>& UpperTable() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = vor::UpperChar(static_cast<std::uint8_t>(c));
    return t;
  }();
  return table;
}

// What a scan that did not read every record says, after its hits (or their absence):
// how many records could not be read, or where it stopped.
std::string ScanShortfall(const SearchHits& found, std::int32_t stoppedAt) {
  if (found.Code != 0)
    return "Search stopped at record " + std::to_string(stoppedAt) + ": error #" +
           std::to_string(found.Code);
  if (found.Unreadable == 1) return "1 record could not be read";
  if (found.Unreadable > 1) return std::to_string(found.Unreadable) + " records could not be read";
  return {};
}

vor::PickColours ListColours(const Session& s) {
  vor::PickColours c;
  c.text = s.PickColours[0];
  c.frame = s.PickColours[1];
  c.header = s.PickColours[2];
  c.selected = s.PickColours[3];
  c.altText = s.PickColours[4];
  c.altSelected = s.PickColours[5];
  return c;
}

void FullScreenWindow(vor::ScreenKit& kit) { vor::SetWindow(kit, 1, 1, 80, 24); }

// Reads the chosen entry's record; true when it is there and active (another user may
// have deleted it since the scan).
bool ReadChosen(DbLayer& db, vor::ScreenKit& kit, std::int32_t recNo) {
  db.CurrentRecNo = recNo;
  return ReadRecord(db, kit) == 0 && db.RecordStatus == engine::StatusActive;
}

// The search list for value; true when Enter chose an entry (its record read).
bool SearchList(Session& s, DbLayer& db, vor::ScreenKit& kit, int menuNumber,
                const std::string& value) {
  vor::SetWindow(kit, 1, 4, 80, 22);
  vor::ClearWindow(kit);
  vor::DrawFrame(kit, 1, 4, 80, 22, s.NormalAttr, s.HeaderAttr, " SEARCH LIST ");
  vor::WriteAt(kit, RecordKeysHelpLine(s), 21, 4, s.AlertAttr);
  for (int i = 0; i < 5; ++i) {
    vor::WriteAt(kit, Label(s, kListFields[i]), 5, kHeadColumns[i], s.AlertAttr);
    if (i < 4) vor::WriteAt(kit, "\xBA", 5, kHeadColumns[i] + 14, s.NormalAttr);
  }
  std::string rule = "\xC6";
  for (int i = 0; i < 4; ++i) rule += std::string(15, '\xCD') + "\xCE";
  rule += std::string(14, '\xCD') + "\xB5";
  vor::WriteAt(kit, rule, 6, 1, s.NormalAttr);

  // As in browse: only this refresh's failure (its box shown) ends the list step.
  if (s.SharedMode && RefreshDatabase(db, kit) != 0) {
    FullScreenWindow(kit);
    return false;
  }
  const SearchHits found = FindSearchHits(db, kit, menuNumber, value);
  // Records the scan could not read (the first one's box shown) are told after the hits,
  // so that a search that could not read the log never looks like one that found nothing.
  const std::string shortfall = ScanShortfall(found, db.CurrentRecNo);
  if (found.Hits.empty()) {
    vor::WriteAt(kit, "No matches were found!", 7, 3, s.HighlightAttr);
    if (!shortfall.empty()) vor::WriteAt(kit, shortfall + ".", 8, 3, s.HighlightAttr);
    vor::Delay(kit, shortfall.empty() ? 1500 : 3000);
    FullScreenWindow(kit);
    return false;
  }
  if (!shortfall.empty()) vor::WriteAt(kit, " " + shortfall + " ", 22, 4, s.HighlightAttr);
  if (found.Matched > kMaxSearchHits) {
    vor::WriteAt(kit, "More than 50 matches: the 50 newest are listed", 7, 3, s.HighlightAttr);
    vor::Delay(kit, 1500);
  }

  const int count = static_cast<int>(found.Hits.size());
  int choice = s.LastSearchChoice >= 1 && s.LastSearchChoice <= count ? s.LastSearchChoice : 1;
  auto previousHook = kit.PickMovedHook;
  kit.PickMovedHook = [&](int item) {
    if (item >= 1 && item <= count)
      WriteReadRecCounter(kit, 1, found.Hits[item - 1].RecNo, CounterWidth(RecordCount(db)));
  };
  struct HookBack {
    vor::ScreenKit& kit;
    std::function<void(int)> hook;
    ~HookBack() { kit.PickMovedHook = std::move(hook); }
  } hookBack{kit, std::move(previousHook)};
  vor::PickFromList(
      kit, [&](int item) { return found.Hits[item - 1].Line; }, count,
      vor::ScreenRect{3, 7, 78, 20}, ListColours(s), "", choice);
  s.LastSearchChoice = choice;
  const std::int32_t recNo = found.Hits[choice - 1].RecNo;

  bool chosen = false;
  switch (kit.LastPickCommand) {
    case vor::CmdEnter:
      chosen = ReadChosen(db, kit, recNo);
      break;
    case kPickDelete:
    case kPickDeleteSmall:
      if (ReadChosen(db, kit, recNo)) {
        s.WorkingEntry = db.LogEntry;
        DeleteWithCheck(s, db, kit);
      }
      break;
    case kPickPrint:
    case kPickPrintSmall:
      if (ReadChosen(db, kit, recNo)) {
        s.WorkingEntry = db.LogEntry;
        PrintRecord(s, db, kit);
      }
      break;
    default:
      break;
  }
  FullScreenWindow(kit);
  return chosen;
}

// The field search for menu number f; returns when the search is over.
void FieldSearch(Session& s, DbLayer& db, vor::ScreenKit& kit, int f) {
  while (true) {
    bool chosen = false;
    vor::WriteAt(kit, std::string(78, ' '), 22, 2, s.NormalAttr);
    bool escaped = false;
    std::string value;
    bool runList = false;
    if (f <= 5) {
      const std::string prompt = ("Enter a " + Label(s, kSearchFields[f - 1])).substr(0, 44);
      vor::ReadLine(kit, prompt, 22, 17, static_cast<int>(kValueLength), s.AlertAttr,
                    s.NormalAttr, s.NormalAttr, escaped, value);
      runList = !value.empty() && (f >= 4 || !escaped);
    } else {
      const std::string label = Label(s, FN16).empty() ? "Closed" : Label(s, FN16);
      const std::string prompt = ("Press <Y> if " + label + " or <N> if not").substr(0, 44);
      const std::uint8_t answer = vor::AskChoice(kit, prompt, 22, 21, s.AlertAttr, "YN\r\x1B");
      escaped = answer != 'Y' && answer != 'N';
      value.assign(1, answer == 'Y' ? 'T' : 'F');
      runList = !escaped;
    }
    if (runList) {
      chosen = SearchList(s, db, kit, f, value);
      // The list, its frame and the counters it left on row 1 go before anything is asked.
      RedrawMainFrame(s, kit);
      DrawMenuBar(s, kit);
      DrawMatchingHelp(s, kit);
    }
    DrawLowerDivider(s, kit);
    vor::WriteAt(kit, SearchTitle(), 21, 30, s.AlertAttr);
    if (escaped) {
      s.SearchMode = false;
      return;
    }
    if (!chosen) continue;
    if (!IsRecordOwner(s, db.LogEntry)) {
      NoticeReturning(s, kit, "SORRY! You can't alter another person's record");
      return;
    }
    // Read once more for the hand-over; a read that fails (its box shown) hands nothing.
    if (ReadRecord(db, kit) != 0 || db.RecordStatus != engine::StatusActive) return;
    s.WorkingEntry = db.LogEntry;
    s.YesNoFlag = s.WorkingEntry[FN16] == "T";
    s.EditRequested = true;
    s.ReviseMode = true;
    return;
  }
}

}  // namespace

LogField SearchFieldOf(int menuNumber) {
  return kSearchFields[static_cast<std::size_t>(std::clamp(menuNumber, 1, 6) - 1)];
}

bool FieldMatches(std::string_view fieldText, std::string_view upperValue) {
  if (upperValue.empty()) return false;
  return vor::FindBytes(vor::UpperCase(fieldText.substr(0, kMatchedLength)), upperValue) >= 0;
}

std::string SearchListLine(const LogEntry& entry) {
  std::string line;
  for (std::size_t i = 0; i < kListFields.size(); ++i) {
    if (i > 0) line += " \xBA ";
    line += vor::PadRight(vor::TrimRight(entry[kListFields[i]]), int(kListColumn))
                .substr(0, kListColumn);
  }
  line.resize(kListLineLength);
  return line;
}

SearchHits FindSearchHits(DbLayer& db, vor::ScreenKit& kit, int menuNumber,
                          std::string_view value, bool oneByOne) {
  SearchHits result;
  const LogField field = SearchFieldOf(menuNumber);
  const std::string upper = vor::UpperCase(value);
  auto visit = [&](DbLayer& d) {
    if (FieldMatches(d.LogEntry[field], upper)) {
      ++result.Matched;
      if (result.Hits.size() < std::size_t(kMaxSearchHits))
        result.Hits.push_back({d.CurrentRecNo, SearchListLine(d.LogEntry)});
    }
    return true;
  };
  const std::int32_t last = RecordCount(db);
  if (oneByOne) {
    result.Code = ScanRecordsOneByOne(db, kit, last, 1, visit);
    result.Unreadable = db.UnreadableRecords;
    return result;
  }
  // The quick test: the same comparison on the field's bytes in the raw record.
  char type = 0;
  std::uint16_t length = 0, decimals = 0, offset = 0, number = 0;
  const bool found = db.Table && !upper.empty() &&
                     engine::FindField(db.Table.get(), kLogFieldNames[field], type, length,
                                       decimals, offset, number) == 0 &&
                     std::size_t(offset) + length <= std::size_t(kLogRecordLength);
  const std::size_t compared = std::min<std::size_t>(length, kMatchedLength);
  const auto& table = UpperTable();
  auto want = [&](const std::uint8_t* image) {
    if (!found || upper.size() > compared) return false;
    char text[kMatchedLength];
    for (std::size_t i = 0; i < compared; ++i) text[i] = char(table[image[offset + i]]);
    return std::string_view(text, compared).find(upper) != std::string_view::npos;
  };
  result.Code = ScanRecordsWhere(db, kit, last, 1, want, visit);
  result.Unreadable = db.UnreadableRecords;
  return result;
}

void SearchRecords(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  db.CurrentRecNo = 0;
  if (RecordCount(db) == 0) {
    NoticeReturning(s, kit, "ERROR! There are no records to search");
    return;
  }
  s.SearchMode = true;
  s.MainMenuActive = false;
  DrawMenuBar(s, kit);
  while (true) {
    DrawSearchMenu(s, kit);
    vor::MoveCursorTo(kit, 78, 22);
    vor::ShowCursor(kit);
    const std::uint16_t key = WaitKey(s, db, kit);
    vor::HideCursor(kit);
    const std::uint8_t ch = vor::KeyChar(key);
    if (ch >= '1' && ch <= '6') {
      FieldSearch(s, db, kit, ch - '0');
      break;
    }
    if (ch == kEscape) break;
  }
  ClearDataArea(s, kit);
  DrawMainScreen(s, kit);
  s.StartDate = -1;
  s.StartTime = -1;
  s.SearchMode = false;
  ShowTimingLine(s, kit);
  if (s.EditRequested) s.SearchMode = true;
}

}  // namespace door
