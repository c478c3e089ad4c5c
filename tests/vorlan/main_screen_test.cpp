// The main screen, the menu bars, the notices, the clock and timing line, WaitKey and
// the quick help, read cell by cell from the test screen.
#include <gtest/gtest.h>

#include <functional>

#include "vorlan/main_menu.h"
#include "vorlan/main_screen.h"
#include "vorlan/record_display.h"
#include "vorlan/timing_line.h"
#include "screen/cp437.h"
#include "screen/dates.h"

using namespace door;
using vor::AttrAt;
using vor::CharAt;
using vor::TextAt;

namespace {

// Draws each part of the screen into a test screen and compares characters and attributes at given
// rows and columns, both counted from 1. A test builds a Session with four colours that differ
// from one another, so a cell drawn in the wrong one shows up, then calls the drawing code and
// reads the cells back. Code that waits for keys is driven from inside: the kit's onWait hook runs
// a step, which looks at the screen and pushes the key that lets the waiting code go on. Time
// comes from the kit's own clock, and after that clock is set SyncTickCounter has to run before
// the clock line is drawn.
constexpr std::uint8_t kNormal = 0x17, kHigh = 0x1F, kHeader = 0x70, kAlert = 0x4E;

// The configured colours and ColourScreen have to be in place before SelectColours runs, because
// it works out the attributes the drawing code uses from them. A test that changes these fields
// later must call it again.
Session ColouredSession() {
  Session s;
  s.LogTitle = "Demo Log";
  s.ConfigNormalAttr = kNormal;
  s.ConfigHighlightAttr = kHigh;
  s.ConfigHeaderAttr = kHeader;
  s.ConfigAlertAttr = kAlert;
  s.ColourScreen = true;
  SelectColours(s);
  return s;
}

// Checks text and one attribute for a run of cells.
void ExpectRun(const vor::ScreenKit& kit, int row, int col, const std::string& text,
               std::uint8_t attr) {
  // The text is compared as one string, so a failure prints the whole run, while the attributes
  // are compared cell by cell and name the column that differs. A blank in the text is checked for
  // its colour too.
  EXPECT_EQ(TextAt(kit, row, col, int(text.size())), text) << "row " << row << " col " << col;
  for (int i = 0; i < int(text.size()); ++i)
    EXPECT_EQ(AttrAt(kit, row, col + i), attr) << "row " << row << " col " << col + i;
}

// Runs body while keys are due; each wait with nothing due calls the next step, which may
// look at the screen and push keys.
void OnEachWait(vor::ScreenKit& kit, std::vector<std::function<void(vor::ScreenKit&)>> steps) {
  // The hook outlives this call, so it has to own the steps. They sit behind a shared pointer,
  // which also keeps the hook cheap to copy, as std::function requires its target to be copyable.
  auto queue = std::make_shared<std::vector<std::function<void(vor::ScreenKit&)>>>(std::move(steps));
  // The position is shared as well: the lambda is not mutable and could not advance an index
  // captured by value, and copies of the hook must go on from the same step.
  auto next = std::make_shared<size_t>(0);
  // The position moves on before the step is called, so a wait started within a step would get the
  // following one. Once the steps are used up a wait does nothing here, so the last step has to
  // push the key that ends the code under test.
  kit.test->onWait = [queue, next](vor::ScreenKit& k) {
    if (*next < queue->size()) (*queue)[(*next)++](k);
  };
}

}  // namespace

// MonoColours forces the defaults even on a colour screen, and FileColours forces the configured
// colours even on a monochrome one. With neither set, ColourScreen decides.
TEST(SelectColours, Choices) {
  struct Case {
    bool mono, file, colourScreen;
    // True when the four Config attributes are expected, false for the built-in 7, 15, 112 and 15.
    bool configured;
  } cases[] = {
      {false, false, true, true},   {false, false, false, false},
      {true, false, true, false},   // M on a colour screen: the defaults
      {false, true, false, true},   // C on a monochrome screen: the colour line anyway
  };
  for (const Case& c : cases) {
    Session s;
    s.ConfigNormalAttr = kNormal;
    s.ConfigHighlightAttr = kHigh;
    s.ConfigHeaderAttr = kHeader;
    s.ConfigAlertAttr = kAlert;
    s.MonoColours = c.mono;
    s.FileColours = c.file;
    s.ColourScreen = c.colourScreen;
    SelectColours(s);
    // The order is normal, highlight, header, alert, and the checks below index it that way:
    // want[2] is the header colour.
    const std::array<std::uint8_t, 4> want =
        c.configured ? std::array<std::uint8_t, 4>{kNormal, kHigh, kHeader, kAlert}
                     : std::array<std::uint8_t, 4>{7, 15, 112, 15};
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // argument at the commas in the braces and the template list.
    EXPECT_EQ((std::array<std::uint8_t, 4>{s.NormalAttr, s.HighlightAttr, s.HeaderAttr,
                                           s.AlertAttr}),
              want);
    EXPECT_EQ(s.MenuBarAttrs, (std::array<std::uint8_t, 2>{want[0], want[1]}));
    // The pick list's colours are derived from the chosen set too: the header colour in the fourth
    // place, highlight in the sixth and normal in the rest.
    EXPECT_EQ(s.PickColours,
              (std::array<std::uint8_t, 6>{want[0], want[0], want[0], want[2], want[0], want[1]}));
  }
}

TEST(MainScreen, FrameAndFixedTextsCellByCell) {
  Session s = ColouredSession();
  vor::ScreenKit kit = vor::MakeTestScreen();
  DrawMainScreen(s, kit);
  // Row 1: frame with the title " Demo Log " centred from column 1 + (80 - 10) / 2 = 36.
  EXPECT_EQ(CharAt(kit, 1, 1), 0xD5);
  EXPECT_EQ(CharAt(kit, 1, 80), 0xB8);
  // The row adds up to the full width: 34 line cells in columns 2-35, the 10 of the title in
  // 36-45, and 34 more in 46-79, between the two corners.
  ExpectRun(kit, 1, 2, std::string(34, char(0xCD)), kNormal);
  ExpectRun(kit, 1, 36, " Demo Log ", kHeader);
  ExpectRun(kit, 1, 46, std::string(34, char(0xCD)), kNormal);
  // Row 2: the timing template in HighlightAttr from column 3.
  ExpectRun(kit, 2, 3,
            std::string("Start: ../../.. \x07 ..:..  Stop: ../../.. \x07 ..:..   ET: ..:..   Time:"),
            kHigh);
  for (int row = 2; row <= 23; ++row) {
    // These two rows hold dividers, whose ends are tee pieces instead of the plain side line. They
    // are checked separately below.
    if (row == 10 || row == 21) continue;
    EXPECT_EQ(CharAt(kit, row, 1), 0xB3) << row;
    EXPECT_EQ(CharAt(kit, row, 80), 0xB3) << row;
  }
  // 1 + 27 + 14 + 37 + 1 = 80 cells, so the divider replaces the frame's side characters at both
  // ends.
  ExpectRun(kit, 10, 1, std::string(1, char(0xC6)) + std::string(27, char(0xCD)) +
                            "< MEMO FIELD >" + std::string(37, char(0xCD)) + char(0xB5),
            kNormal);
  ExpectRun(kit, 21, 1, std::string(1, char(0xC6)) + std::string(78, char(0xCD)) + char(0xB5),
            kNormal);
  // Drawing the main screen leaves the message row blank; the help prompt on it is written by
  // MainMenuLoop.
  ExpectRun(kit, 22, 2, std::string(78, ' '), kNormal);
  EXPECT_EQ(CharAt(kit, 24, 1), 0xD4);
  EXPECT_EQ(CharAt(kit, 24, 80), 0xBE);
  ExpectRun(kit, 24, 2, std::string(78, char(0xCD)), kNormal);

  // Row 23: the main menu bar, its letters highlighted.
  const struct {
    // The pieces join without gaps from column 11 to 60: "] exit   " takes 15-23, for example, and
    // the next piece starts at 24. A new or longer piece shifts the columns of those after it.
    int col;
    const char* text;
    std::uint8_t attr;
  } bar[] = {{11, "[", kNormal},         {12, "ESC", kHigh},           {15, "] exit   ", kNormal},
             {24, "A", kHigh},           {25, "dd <   >  ", kNormal},  {35, "S", kHigh},
             {36, "earch <   >  ", kNormal}, {49, "B", kHigh},         {50, "rowse <   >", kNormal}};
  for (const auto& b : bar) ExpectRun(kit, 23, b.col, b.text, b.attr);
}

TEST(MainScreen, LongTitleIsCentredAndRowsBetweenAreNotTouched) {
  Session s = ColouredSession();
  s.LogTitle = std::string(35, 'T');
  vor::ScreenKit kit = vor::MakeTestScreen();
  DrawMainScreen(s, kit);
  // With its two blanks the title is 37 wide and starts at 1 + (80 - 37) / 2 = 22, the half cell
  // being dropped. It ends at column 58, so 21 and 59 still belong to the frame.
  EXPECT_EQ(TextAt(kit, 1, 22, 37), " " + std::string(35, 'T') + " ");
  EXPECT_EQ(AttrAt(kit, 1, 21), kNormal);
  EXPECT_EQ(AttrAt(kit, 1, 22), kHeader);
  EXPECT_EQ(AttrAt(kit, 1, 59), kNormal);
}

TEST(MainScreen, MenuBarsAndMarkers) {
  Session s = ColouredSession();
  vor::ScreenKit kit = vor::MakeTestScreen();
  struct Case {
    bool search, add, browse;
    // Outside the main menu only the item of the running mode is shown. The others become blanks
    // of the same width, so the item keeps its column.
    std::string row;  // columns 11-60
  } cases[] = {
      {false, true, false, "[ESC] exit   Add <ON >                            "},
      {true, false, false, "[ESC] exit              Search <ON >              "},
      {false, false, true, "[ESC] exit                            Browse <ON >"},
  };
  for (const Case& c : cases) {
    s.MainMenuActive = false;
    s.SearchMode = c.search;
    s.RecordOpen = c.add;
    s.BrowseMode = c.browse;
    // Fills the row with marks first, so the blanks expected below prove that DrawMenuBar erases
    // what stood there.
    vor::WriteAt(kit, std::string(78, '#'), 23, 2, 0);
    DrawMenuBar(s, kit);
    EXPECT_EQ(TextAt(kit, 23, 11, 50), c.row);
    // The marker follows the item's name and one blank: "Add" starts at 24, so its marker is at 24
    // + 3 + 1 = 28. In the same way Search gives 42 and Browse 56.
    ExpectRun(kit, 23, c.add ? 28 : c.search ? 42 : 56, "<ON >", kHigh);
    EXPECT_EQ(AttrAt(kit, 23, c.add ? 24 : c.search ? 35 : 49), kHigh);  // the item's letter
    EXPECT_EQ(AttrAt(kit, 23, c.add ? 25 : c.search ? 36 : 50), kNormal);
  }
  // BrowseMode is still set from the last case, so this also shows that an active main menu takes
  // precedence: the three items appear with empty markers.
  s.MainMenuActive = true;
  DrawMenuBar(s, kit);
  EXPECT_EQ(TextAt(kit, 23, 11, 50), "[ESC] exit   Add <   >  Search <   >  Browse <   >");

  s.SearchMode = true;
  s.RecordOpen = false;
  s.BrowseMode = true;
  // Rewrites just the markers, each from its own flag, so two can be on together. "<OFF>" and "<ON
  // >" are both five cells wide and cover the empty marker exactly.
  DrawModeToggles(s, kit);
  ExpectRun(kit, 23, 28, "<OFF>", kNormal);
  ExpectRun(kit, 23, 42, "<ON >", kHigh);
  ExpectRun(kit, 23, 56, "<ON >", kHigh);
}

TEST(MainScreen, Notices) {
  Session s = ColouredSession();
  vor::ScreenKit kit = vor::MakeTestScreen();
  DrawMainScreen(s, kit);
  // One leftover above the memo divider and one below it, since a notice has to clear both parts
  // of the data area.
  vor::WriteAt(kit, "stale", 4, 5, kAlert);
  vor::WriteAt(kit, "stale", 15, 5, kAlert);
  // The wait is measured on the test clock, so the test itself does not have to sit through it.
  const int64_t t0 = vor::TestTime(kit)->monotonic;
  NoticeToggledOff(s, kit, "ABANDONING THE RECORD.");
  EXPECT_EQ(vor::TestTime(kit)->monotonic - t0, 2000);
  // The added ending starts with a period of its own, which is why two follow RECORD.
  ExpectRun(kit, 6, 16, "ABANDONING THE RECORD.. VORLAN IS NOW TOGGLED OFF! ", kHigh);
  EXPECT_EQ(TextAt(kit, 4, 5, 5), "     ");
  EXPECT_EQ(TextAt(kit, 15, 5, 5), "     ");
  EXPECT_EQ(CharAt(kit, 10, 1), 0xC6);  // the memo divider is not part of the data area

  NoticeReturning(s, kit, "changing from BROWSE to EDIT mode");
  ExpectRun(kit, 6, 13, "changing from BROWSE to EDIT mode, returning...", kHigh);
  EXPECT_EQ(vor::TestTime(kit)->monotonic - t0, 4000);

  // Notices end inside the frame, however long their text (a system message in it).
  DrawMainScreen(s, kit);
  // A notice at column 13 has 67 cells up to column 79. The comparison reads one cell more, to see
  // that the frame at column 80 survives.
  ShowNotice(s, kit, std::string(90, 'x'));
  EXPECT_EQ(TextAt(kit, 6, 13, 68), std::string(67, 'x') + "\xB3");
  EXPECT_EQ(vor::TestTime(kit)->monotonic - t0, 4000);     // no wait
  NoticeReturning(s, kit, std::string(90, 'y'));
  // The caller's text is cut, not the ending: ", returning..." takes 14 of the 67 cells and leaves
  // 53.
  EXPECT_EQ(TextAt(kit, 6, 13, 68), std::string(53, 'y') + ", returning...\xB3");
  NoticeToggledOff(s, kit, std::string(90, 'z'));
  // This notice starts at column 16 and so has 64 cells. Its ending takes 29, which leaves 35 for
  // the text.
  EXPECT_EQ(TextAt(kit, 6, 16, 65), std::string(35, 'z') + ". VORLAN IS NOW TOGGLED OFF! \xB3");
}

TEST(TimingLine, UnsetValuesClockAndElapsedTime) {
  Session s = ColouredSession();
  vor::ScreenKit kit = vor::MakeTestScreen();
  vor::TestTime(kit)->SetTime(14, 5, 9, 500);
  SyncTickCounter(s, kit);
  ShowTimingLine(s, kit);
  // Dates and times that were never set are still drawn, as 01/01/90 and 00:00, not left blank.
  ExpectRun(kit, 2, 10, "01/01/90", kNormal);
  ExpectRun(kit, 2, 21, "00:00", kNormal);
  ExpectRun(kit, 2, 34, "01/01/90", kNormal);
  ExpectRun(kit, 2, 45, "00:00", kNormal);
  ExpectRun(kit, 2, 57, "00:00", kNormal);
  ExpectRun(kit, 2, 71, "02:05:09", kNormal);  // 12-hour form
  // CurrentTime counts seconds since midnight on a 24-hour basis, here 50709. The 12-hour form
  // exists only on the screen.
  EXPECT_EQ(s.CurrentTime, 14 * 3600 + 5 * 60 + 9);

  struct ClockCase {
    // The hours cover both turns of the 12-hour form: 13 shows as 01, and 0 shows as 12. The half
    // second used in four of the cases keeps the time away from the edge between two seconds.
    int h, m, s, ms;
    const char* shown;
  } clocks[] = {{13, 0, 0, 500, "01:00:00"}, {0, 0, 0, 500, "12:00:00"},
                {12, 59, 59, 500, "12:59:59"}, {0, 30, 0, 500, "12:30:00"},
                {12, 0, 0, 0, "11:59:59"}};  // a whole second just set shows the one before
  for (const ClockCase& c : clocks) {
    vor::TestTime(kit)->SetTime(c.h, c.m, c.s, c.ms);
    SyncTickCounter(s, kit);
    ShowClock(s, kit);
    EXPECT_EQ(TextAt(kit, 2, 71, 8), c.shown) << c.h << ':' << c.m << ':' << c.s;
  }

  // A record started at 23:50 and open at 00:10: CurrentDate stays, so 23:40.
  const int32_t day = vor::DayNumber(1991, 3, 14);
  // Both dates are the same day although the clock passes midnight. The times lie 1430 - 10 = 1420
  // minutes apart, and 1420 minutes is 23:40.
  s.StartDate = s.CurrentDate = day;
  s.StartTime = 23 * 3600 + 50 * 60;
  s.RecordOpen = true;
  vor::TestTime(kit)->SetTime(0, 10, 0, 500);
  SyncTickCounter(s, kit);
  ShowTimingLine(s, kit);
  EXPECT_EQ(TextAt(kit, 2, 10, 8), "03/14/91");
  EXPECT_EQ(TextAt(kit, 2, 21, 5), "11:50");
  // While the record is open the stop time follows the clock; with no record open it stayed at
  // 00:00 above.
  EXPECT_EQ(TextAt(kit, 2, 45, 5), "12:10");
  EXPECT_EQ(TextAt(kit, 2, 57, 5), "23:40");

  // Browsing or searching: only the clock changes on row 2.
  s.BrowseMode = true;
  // The marks cover columns 3-62, which takes in the start, stop and elapsed values but not the
  // clock at 71. RecordOpen is still set, so BrowseMode alone is what stops those values from
  // being drawn.
  vor::WriteAt(kit, std::string(60, '#'), 2, 3, 0);
  ShowTimingLine(s, kit);
  EXPECT_EQ(TextAt(kit, 2, 3, 60), std::string(60, '#'));
  EXPECT_EQ(TextAt(kit, 2, 71, 8), "12:10:00");
}

TEST(WaitKey, RefreshesOncePerSecondWithoutSpinning) {
  Session s = ColouredSession();
  DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  vor::TestTime(kit)->SetTime(10, 0, 0, 500);
  SyncTickCounter(s, kit);
  int waits = 0;
  kit.test->onWait = [&waits](vor::ScreenKit&) { ++waits; };
  // The key falls due at 10:00:00.5 + 5.3 s = 10:00:05.8, so the last refresh before it shows
  // second 05.
  vor::PushKeyAfter(kit, 5300, 0x1E61);
  EXPECT_EQ(WaitKey(s, db, kit), 0x1E61);  // the key word as it came
  EXPECT_EQ(TextAt(kit, 2, 71, 8), "10:00:05");
  // About one wait for each second passed. Fewer would mean missed refreshes, and more would mean
  // waking up without need.
  EXPECT_GE(waits, 5);
  EXPECT_LE(waits, 7);
  // Counts polls that found nothing to do, so a loop that spins instead of waiting fails here even
  // if the screen is right.
  EXPECT_LE(kit.test->idlePolls, 7);

  // While an operation runs nothing is refreshed; while the help shows only the clock.
  for (bool busy : {true, false}) {
    // The first pass has an operation running and no help, the second the help and no operation.
    db.DbBusy = busy;
    s.HelpShowing = !busy;
    vor::WriteAt(kit, std::string(78, '#'), 2, 2, 0);
    vor::PushKeyAfter(kit, 1500, 0x1E61);
    WaitKey(s, db, kit);
    // Columns 2-70 are the part of the row before the clock. The clock goes on from 10:00:05.8 by
    // 1.5 s in each pass, to 07.3 and then 08.8, hence second 08 in the second pass.
    EXPECT_EQ(TextAt(kit, 2, 2, 69), std::string(69, '#')) << busy;
    EXPECT_EQ(TextAt(kit, 2, 71, 8), busy ? "########" : "10:00:08") << busy;
  }
}

TEST(QuickHelp, TextsCellByCellAndWhatItRestores) {
  Session s = ColouredSession();
  DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  DrawMainScreen(s, kit);
  // Set by the step itself. If QuickHelp returned without waiting, the checks inside the step
  // would not run and nothing else would show it.
  bool looked = false;
  // Runs while QuickHelp waits for its key, so the help is on the screen at this moment. It uses
  // the test's own variables by reference.
  OnEachWait(kit, {[&](vor::ScreenKit& k) {
    EXPECT_TRUE(s.HelpShowing);
    // The help prompt's place and the timing template are blanked while the help shows, in the
    // highlight colour.
    ExpectRun(k, 22, 26, std::string(28, ' '), kHigh);
    ExpectRun(k, 2, 3, std::string(60, ' '), kHigh);
    ExpectRun(k, 3, 22, "* * * * QUICK HELP * * * *", kHigh);
    ExpectRun(k, 4, 3, "After you've chosen a database and are at its main screen:", kNormal);
    ExpectRun(k, 5, 5, "the 'A' key begins and adds a new record in the data area selected.", kNormal);
    ExpectRun(k, 6, 5, "the 'B' key allows browsing through existing records with the keypad keys.", kNormal);
    ExpectRun(k, 7, 5, "the 'S' key lets you search the data using one of six fields for a match.", kNormal);
    ExpectRun(k, 8, 5, "the 'T' key creates a text file called 'DATALOG.TXT' of the area's data.", kNormal);
    // This row is compared from column 1 to 80, frame included, to show that the help text is
    // drawn inside the side lines.
    ExpectRun(k, 9, 1, "\xB3   the 'ESC' key ceases any operation. If in edit, you're prompted to save.   \xB3", kNormal);
    ExpectRun(k, 11, 3, "While reviewing the records in search or browse mode:", kNormal);
    ExpectRun(k, 12, 5, "the 'ENTER' key  selects the record for additions or changes.", kNormal);
    ExpectRun(k, 13, 5, "the 'D' key will delete the record you're on if your key matches its key.", kNormal);
    ExpectRun(k, 14, 5, "the 'P' key will print the record you're on if your printer's online.", kNormal);
    ExpectRun(k, 15, 3, "While you're using the add/edit mode:", kNormal);
    ExpectRun(k, 16, 5, "the 'KEYPAD' keys will move you about the upper data area.", kNormal);
    ExpectRun(k, 17, 5, "the 'Ctrl-P' key will pop you down to the memo pad.", kNormal);
    ExpectRun(k, 18, 5, "the 'Ctrl-R' key will read a text file into the memo pad.", kNormal);
    ExpectRun(k, 19, 5, "the 'Ctrl-Enter' key (or 'Ctrl-J') saves your work out to disk.", kNormal);
    ExpectRun(k, 20, 24, "<press any key to resume>", kHigh);
    ExpectRun(k, 2, 71, "12:00:00", kNormal);  // the clock still runs
    looked = true;
    vor::PushKeys(k, {vor::KeyF1});
  }});
  // The step above has not run yet, so the time set here is the one it sees on the clock.
  vor::TestTime(kit)->SetTime(12, 0, 0, 500);
  SyncTickCounter(s, kit);
  QuickHelp(s, db, kit);
  EXPECT_TRUE(looked);
  EXPECT_FALSE(s.HelpShowing);
  // Leaving the help puts back the timing template and the memo divider; the caller does not have
  // to redraw them.
  ExpectRun(kit, 2, 3, TimingTemplate(), kHigh);
  ExpectRun(kit, 10, 1, MemoDivider(), kNormal);
  EXPECT_TRUE(kit.keyQueue.empty());  // the key was taken
}

// A caller is not offered what door mode does not do: T, P and Ctrl-R are said to be
// not available; Ctrl-J is named beside Ctrl-Enter either way.
TEST(QuickHelp, DoorModeSaysWhatCallersAreNotOffered) {
  Session s = ColouredSession();
  s.DoorMode = true;
  DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  DrawMainScreen(s, kit);
  OnEachWait(kit, {[&](vor::ScreenKit& k) {
    // Reads columns 5-79, and the expected text ends in blanks, so remains of a longer line would
    // be found.
    EXPECT_EQ(TextAt(k, 8, 5, 75),
              "the 'T' key (the text file of the area's data) is not offered to callers.  ");
    EXPECT_EQ(TextAt(k, 14, 5, 75),
              "the 'P' key (printing the record you're on) is not offered to callers.     ");
    EXPECT_EQ(TextAt(k, 18, 5, 75),
              "the 'Ctrl-R' key (reading a text file in) is not offered to callers.       ");
    ExpectRun(k, 19, 5, "the 'Ctrl-Enter' key (or 'Ctrl-J') saves your work out to disk.", kNormal);
    vor::PushKeys(k, {vor::KeyF1});
  }});
  QuickHelp(s, db, kit);
}

TEST(MainMenu, KeysAndRepaint) {
  // Whether the data area is cleared on the pass after the key.
  struct Case {
    // A key word holds the scan code in the high byte and the character in the low one: 0x3042 is
    // B. Capital and small letters differ only in the low byte.
    std::uint16_t key;
    bool cleared;
  } cases[] = {
      {0x2D78, false},        // 'x'
      {0x2044, false},        // D does nothing at the main menu
      {0x1970, false},        // p
      {0x3042, true},         // B
      {0x1F73, true},         // s
      {0x1474, true},         // t
      {vor::KeyF1, true},     // keys without a character repaint
      {vor::KeyUp, true},
  };
  for (const Case& c : cases) {
    Session s = ColouredSession();
    DbLayer db;
    vor::ScreenKit kit = vor::MakeTestScreen();
    bool checked = false;
    OnEachWait(kit, {[&](vor::ScreenKit& k) {
                       // The first wait plants a mark in the data area and sends the key. The
                       // second wait comes on the menu's next pass, where the mark is either gone
                       // or still there.
                       vor::WriteAt(k, "MARK", 5, 5, kAlert);
                       vor::PushKeys(k, {c.key});
                       // The answer is queued together with the T, so the question finds it at
                       // once. Without it the question's own wait would use up the second step.
                       if (c.key == 0x1474) vor::PushKeys(k, {0x316E});  // T asks: answered n
                     },
                     [&](vor::ScreenKit& k) {
                       EXPECT_EQ(TextAt(k, 5, 5, 4), c.cleared ? "    " : "MARK") << vor::KeyName(c.key);
                       ExpectRun(k, 22, 26, "Press the <H> key for help.", kHigh);
                       checked = true;
                       vor::PushKeys(k, {vor::KeyEscape});
                     }});
    MainMenuLoop(s, db, kit);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(s.MainMenuActive);
  }
}

TEST(MainMenu, NewRecordsNoticeOnceThenTheDivider) {
  Session s = ColouredSession();
  s.NewRecordsFlag = true;
  DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  int passes = 0;
  // The notice stands on the divider's row and lasts for one pass. A key without a function, such
  // as x, is enough to start the next pass.
  OnEachWait(kit, {[&](vor::ScreenKit& k) {
                     ++passes;
                     ExpectRun(k, 10, 16, " NEW records were ADDED since your last log on! ", kAlert);
                     vor::PushKeys(k, {0x2D78});
                   },
                   [&](vor::ScreenKit& k) {
                     ++passes;
                     ExpectRun(k, 10, 1, MemoDivider(), kNormal);
                     // The step after this one runs on the wait inside the help and only closes
                     // it. It does not count itself, which is why four steps give three passes.
                     vor::PushKeys(k, {0x2368});  // h: the help, then back
                   },
                   [&](vor::ScreenKit& k) { vor::PushKeys(k, {0x2D78}); },
                   [&](vor::ScreenKit& k) {
                     ++passes;
                     ExpectRun(k, 10, 1, MemoDivider(), kNormal);
                     EXPECT_EQ(TextAt(k, 4, 3, 10), std::string(10, ' '));  // help text gone
                     vor::PushKeys(k, {vor::KeyEscape});
                   }});
  MainMenuLoop(s, db, kit);
  EXPECT_EQ(passes, 3);
  EXPECT_FALSE(s.NewRecordsFlag);
}

TEST(MainMenu, EscapeWhileTheNoticeShowsEndsAtOnce) {
  Session s = ColouredSession();
  s.NewRecordsFlag = true;
  DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  // The key is due before the loop starts, so the notice gets no wait of its own. One Escape has
  // to end the loop, with the divider already put back in the notice's place.
  vor::PushKeys(kit, {vor::KeyEscape});
  MainMenuLoop(s, db, kit);
  EXPECT_TRUE(kit.keyQueue.empty());
  ExpectRun(kit, 10, 1, MemoDivider(), kNormal);
}

TEST(RecordDisplay, LabelsValuesAndMemoPreview) {
  Session s = ColouredSession();
  for (int i = 0; i < kFieldLabelCount; ++i) s.FieldLabels[i] = "L" + std::to_string(i + 1);
  s.WorkingEntry.Set(FN01, "first");
  // 52 characters reach from column 12 to 63 and show that a long value is drawn uncut.
  s.WorkingEntry.Set(FN15, std::string(52, 'z'));
  s.WorkingEntry.Set(STARTDATE, "03/14/91");
  s.WorkingEntry.Set(ELAPSETIME, "01:15");
  s.YesNoFlag = true;
  vor::ScreenKit kit = vor::MakeTestScreen();
  DrawFieldLabels(s, kit);
  DrawFieldValues(s, kit);
  for (int i = 0; i < kFieldLabelCount; ++i)
    ExpectRun(kit, kLabelPlaces[i].row, kLabelPlaces[i].col, s.FieldLabels[i], kHigh);
  ExpectRun(kit, 3, 16, "first", kNormal);
  ExpectRun(kit, 9, 12, std::string(52, 'z'), kNormal);
  ExpectRun(kit, 9, 76, "YES", kNormal);
  EXPECT_EQ(TextAt(kit, 2, 10, 8), "        ");  // times only while browsing or searching
  s.BrowseMode = true;
  s.YesNoFlag = false;
  DrawFieldValues(s, kit);
  ExpectRun(kit, 2, 10, "03/14/91", kNormal);
  ExpectRun(kit, 2, 57, "01:15", kNormal);
  // The blank after NO matters: it overwrites the last letter of the YES drawn before.
  ExpectRun(kit, 9, 76, "NO ", kNormal);
}

TEST(RecordDisplay, NextMemoLine) {
  struct Case {
    // A line ends at a carriage return, and the text ends at 0x1A or a zero byte. Of a line with
    // 100 characters the first 76 are kept and the other 24 dropped, not carried to the next line.
    // Empty text still gives one empty line. The case with a zero byte inside passes its length,
    // 10, because the string would otherwise end there.
    std::string text;
    std::vector<std::string> lines;  // until MemoEnd
  } cases[] = {
      {"one\r\ntwo\r\nthree\x1A", {"one", "two", "three"}},
      {std::string(100, 'a') + "\r\nb\x1A", {std::string(76, 'a'), "b"}},
      {"\x1A", {""}},
      {std::string("a\r\n\r\n\0junk", 10), {"a", "", ""}},
      {"x\rYy\x1A", {"x", "Yy"}},  // only a line feed after a carriage return is skipped
  };
  for (const Case& c : cases) {
    DbLayer db;
    db.MemoText.assign(c.text.begin(), c.text.end());
    // Fills up with zeros, which is more than the longest case (104 bytes) needs, so the text is
    // followed by bytes that end it as well.
    db.MemoText.resize(256, 0);
    std::vector<std::string> got;
    // NextMemoLine goes on from MemoCursor at each call, so a new text needs the cursor at 0 and
    // the end flag cleared.
    db.MemoCursor = 0;
    db.MemoEnd = false;
    // The limit of ten lines keeps the test from running forever if MemoEnd is never set. No case
    // expects more than three.
    while (!db.MemoEnd && got.size() < 10) {
      db.MemoLine.clear();
      NextMemoLine(db);
      // Stored after the call that sets MemoEnd too, since that call still delivers the last line:
      // "three" in the first case.
      got.push_back(db.MemoLine);
    }
    EXPECT_EQ(got, c.lines) << c.text;
  }
}
