/*
 * Runs the main menu: each pass refreshes the date, the menu bar and the prompt, waits for one key
 * and hands control to the screen chosen with it. The session carries state between them, so a
 * record picked in browse or search opens in the entry screen before the next pass begins. The
 * quick help is one of these screens, but it also paints over the timing line, which the loop does
 * not redraw.
 */
#include "vorlan/main_menu.h"

#include "vorlan/browse.h"
#include "vorlan/entry_screen.h"
#include "vorlan/export.h"
#include "vorlan/main_screen.h"
#include "vorlan/search.h"
#include "vorlan/timing_line.h"
#include "screen/cp437.h"
#include "screen/dates.h"

namespace door {

namespace {

// Changes only a to z, so 'b' (98) becomes 'B' (66); Escape, digits and code page 437 letters
// above 127 come back as they are, whatever the locale.
std::uint8_t FoldLetter(std::uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch;
}

}  // namespace

void MainMenuLoop(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  SyncTickCounter(s, kit);
  vor::HideCursor(kit);
  kit.TextAttr = s.NormalAttr;
  vor::SetWindow(kit, 1, 1, 80, 24);
  vor::ClearWindow(kit);
  DrawMainScreen(s, kit);
  bool repaint = true;
  std::uint8_t ch = 0;
  do {
    s.CurrentDate = vor::Today(kit);
    s.MainMenuActive = true;
    DrawMenuBar(s, kit);
    // Must come before the prompt below, because clearing the data area also blanks row 22.
    if (repaint) ClearDataArea(s, kit);
    if (s.NewRecordsFlag) {
      vor::WriteAt(kit, " NEW records were ADDED since your last log on! ", 10, 16, s.AlertAttr);
      s.NewRecordsFlag = false;  // once a run
    }
    vor::WriteAt(kit, "Press the <H> key for help.", 22, 26, s.HighlightAttr);
    const std::uint16_t key = WaitKey(s, db, kit);
    ch = vor::KeyChar(key);
    repaint = true;
    // Puts back the part of the memo divider that the notice may have covered.
    vor::WriteAt(kit, MemoDividerMiddle(), 10, 16, s.NormalAttr);
    // ch is this loop's own key, so an Escape pressed inside one of these screens does not end the
    // menu.
    if (ch != 0) {
      switch (FoldLetter(ch)) {
        case 'A': RecordEntryScreen(s, db, kit); break;
        case 'B': BrowseRecords(s, db, kit); break;
        case 'H': QuickHelp(s, db, kit); break;
        case 'S': SearchRecords(s, db, kit); break;
        case 'T': ExportPrompt(s, db, kit); break;
        default: repaint = false; break;
      }
    }
    // Tested after any key and ahead of the loop condition, so a pending request is still served
    // when the key was Escape.
    if (s.EditRequested) {
      ClearDataArea(s, kit);
      RecordEntryScreen(s, db, kit);
    }
  } while (ch != kEscape);
}

// Puts back only rows 2 and 10. The help text on the other rows is left for the caller: after H,
// MainMenuLoop still has repaint set and clears it on its next pass.
void QuickHelp(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  s.HelpShowing = true;  // row 2 is covered: WaitKey refreshes only the clock
  const std::uint8_t hi = s.HighlightAttr, no = s.NormalAttr;
  // Starts at column 1 and is 80 columns wide, so it brings the frame's two side characters along.
  static const std::string sideLine = vor::Cp437(
      "│   the 'ESC' key ceases any operation. If in edit, you're prompted to save.   │");
  // Built on each call because texts and attributes depend on the session. The blanks come first:
  // 28 from column 26 cover the 27-character help prompt, and 60 from column 3 wipe the timing
  // line up to column 62.
  const struct {
    int row, col;
    std::uint8_t attr;
    std::string text;
  } lines[] = {
      {22, 26, hi, std::string(28, ' ')},
      {2, 3, hi, std::string(60, ' ')},
      {3, 22, hi, "* * * * QUICK HELP * * * *"},
      {4, 3, no, "After you've chosen a database and are at its main screen:"},
      {5, 5, no, "the 'A' key begins and adds a new record in the data area selected."},
      {6, 5, no, "the 'B' key allows browsing through existing records with the keypad keys."},
      {7, 5, no, "the 'S' key lets you search the data using one of six fields for a match."},
      {8, 5, no,
       s.DoorMode ? "the 'T' key (the text file of the area's data) is not offered to callers."
                  : "the 'T' key creates a text file called 'DATALOG.TXT' of the area's data."},
      {9, 1, no, sideLine},
      {11, 3, no, "While reviewing the records in search or browse mode:"},
      {12, 5, no, "the 'ENTER' key  selects the record for additions or changes."},
      {13, 5, no, "the 'D' key will delete the record you're on if your key matches its key."},
      {14, 5, no,
       s.DoorMode ? "the 'P' key (printing the record you're on) is not offered to callers."
                  : "the 'P' key will print the record you're on if your printer's online."},
      {15, 3, no, "While you're using the add/edit mode:"},
      {16, 5, no, "the 'KEYPAD' keys will move you about the upper data area."},
      {17, 5, no, "the 'Ctrl-P' key will pop you down to the memo pad."},
      {18, 5, no,
       s.DoorMode ? "the 'Ctrl-R' key (reading a text file in) is not offered to callers."
                  : "the 'Ctrl-R' key will read a text file into the memo pad."},
      {19, 5, no, "the 'Ctrl-Enter' key (or 'Ctrl-J') saves your work out to disk."},
      {20, 24, hi, "<press any key to resume>"},
  };
  for (const auto& l : lines) vor::WriteAt(kit, l.text, l.row, l.col, l.attr);
  WaitKey(s, db, kit);
  vor::WriteAt(kit, TimingTemplate(), 2, 3, s.HighlightAttr);
  vor::WriteAt(kit, MemoDivider(), 10, 1, s.NormalAttr);
  s.HelpShowing = false;
}

}  // namespace door
