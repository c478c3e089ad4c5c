// The cell screen through the test back end: drawing, saving, console, cursor, waiting.
#include <gtest/gtest.h>

#include "screen/cp437.h"
#include "screen/edit_commands.h"
#include "screen/screen_kit.h"

namespace vor {
namespace {

// Calls differ in argument order: WriteAt, CharAt, AttrAt and TextAt take the row first, while
// MoveCursorTo, SetWindow and the rectangle calls take the column first. The cursor is parked at
// 5, 5 beforehand so that the last two checks prove WriteAt draws without moving it.
TEST(ScreenKit, WriteAtSetsCellsClipsAndLeavesTheCursor) {
  ScreenKit kit = MakeTestScreen();
  MoveCursorTo(kit, 5, 5);
  // Starting at column 78 of 80, only H, e and l have cells. The other two letters are dropped and
  // do not wrap to row 4.
  WriteAt(kit, "Hello", 3, 78, 0x1E);
  EXPECT_EQ(TextAt(kit, 3, 78, 3), "Hel");
  EXPECT_EQ(AttrAt(kit, 3, 80), 0x1E);
  EXPECT_EQ(AttrAt(kit, 3, 77), 0x07);
  WriteAt(kit, "x", 0, 1, 0x1E);   // off the screen: nothing
  WriteAt(kit, "x", 26, 1, 0x1E);
  WriteAt(kit, "ab", 1, -0, 0x1E);  // column 0 clipped, 'b' lands in column 1
  EXPECT_EQ(CharAt(kit, 1, 1), 'b');
  EXPECT_EQ(kit.cursor.row, 5);
  EXPECT_EQ(kit.cursor.col, 5);
}

// The pair holds the two attributes. Drawing begins with the first one and each code 1 swaps to
// the other, so the brackets stay 0x07 and the three letters between them become 0x0F.
TEST(ScreenKit, WriteAtFlexSwitchesOnCodeOneWithoutUsingACell) {
  ScreenKit kit = MakeTestScreen();
  // The literal is split after \x01 because E is a hexadecimal digit: written in one piece, the
  // escape would swallow it. The ten visible characters fill columns 11 to 20, with the first
  // bracket at 11, ESC at 12 to 14 and the second bracket at 15.
  WriteAtFlex(kit, "[\x01" "ESC\x01] exit", 23, 11, std::pair<uint8_t, uint8_t>{0x07, 0x0F});
  EXPECT_EQ(TextAt(kit, 23, 11, 10), "[ESC] exit");
  EXPECT_EQ(AttrAt(kit, 23, 11), 0x07);
  EXPECT_EQ(AttrAt(kit, 23, 12), 0x0F);
  EXPECT_EQ(AttrAt(kit, 23, 14), 0x0F);
  EXPECT_EQ(AttrAt(kit, 23, 15), 0x07);
}

TEST(ScreenKit, DrawFrameCornersSidesAndCentredHeader) {
  ScreenKit kit = MakeTestScreen();
  // An odd length on an even width shows which way centring rounds: 80 - 37 leaves 43 cells, 21 go
  // to the left and 22 to the right, so the title starts at column 22.
  std::string title = " " + std::string(35, 'T') + " ";  // 37 characters
  DrawFrame(kit, 1, 1, 80, 24, 0x07, 0x70, title);
  EXPECT_EQ(Utf8FromCp437(TextAt(kit, 1, 1, 3)), "╒══");
  EXPECT_EQ(Utf8FromCp437(TextAt(kit, 1, 80, 1)), "╕");
  EXPECT_EQ(Utf8FromCp437(TextAt(kit, 24, 1, 2)), "╘═");
  EXPECT_EQ(Utf8FromCp437(TextAt(kit, 24, 80, 1)), "╛");
  EXPECT_EQ(Utf8FromCp437(TextAt(kit, 12, 1, 1)), "│");
  EXPECT_EQ(CharAt(kit, 12, 2), ' ');  // inside untouched
  EXPECT_EQ(TextAt(kit, 1, 22, 37), title);
  EXPECT_EQ(AttrAt(kit, 1, 22), 0x70);
  EXPECT_EQ(AttrAt(kit, 1, 21), 0x07);
  // A header longer than the frame is cut to its inner width.
  DrawFrame(kit, 10, 5, 19, 8, 0x07, 0x70, "0123456789ABC");
  // Columns 10 to 19 are ten cells. The corners keep two of them, so eight of the thirteen header
  // characters remain.
  EXPECT_EQ(TextAt(kit, 5, 10, 10), Cp437("╒") + "01234567" + Cp437("╕"));
}

// A saved rectangle is a run of character and attribute byte pairs, so the buffer needs width
// times height times two bytes. The bool argument says whether the save may grow a buffer that is
// too small.
TEST(ScreenKit, SaveAndRestoreRectangles) {
  ScreenKit kit = MakeTestScreen();
  WriteAt(kit, "abc", 2, 2, 0x1F);
  std::vector<uint8_t> buf;
  EXPECT_FALSE(SaveScreenRect(kit, 2, 2, 4, 2, false, buf));  // no room, no allocation
  ASSERT_TRUE(SaveScreenRect(kit, 2, 2, 4, 2, true, buf));
  // Three cells in one row make six bytes, the character before its attribute.
  EXPECT_EQ(buf, (std::vector<uint8_t>{'a', 0x1F, 'b', 0x1F, 'c', 0x1F}));
  WriteAt(kit, "xyz", 2, 2, 0x70);
  // Four bytes cannot hold the six this rectangle needs. The restore must refuse as a whole, which
  // is why xyz is still complete afterwards.
  std::vector<uint8_t> tooSmall(4);
  EXPECT_FALSE(RestoreScreenRect(kit, 2, 2, 4, 2, tooSmall));
  EXPECT_EQ(TextAt(kit, 2, 2, 3), "xyz");
  ASSERT_TRUE(RestoreScreenRect(kit, 2, 2, 4, 2, buf));
  EXPECT_EQ(TextAt(kit, 2, 2, 3), "abc");
  EXPECT_EQ(AttrAt(kit, 2, 3), 0x1F);
  // 80 x 24 cells of two bytes are exactly 3840, so this save succeeds although growing is not
  // allowed.
  std::vector<uint8_t> fixed(3840);
  EXPECT_TRUE(SaveScreenRect(kit, 1, 1, 80, 24, false, fixed));  // the session's static buffer
}

// This walks through a whole session: console lines, a full-screen part, then the console again.
// Saving the whole screen switches to the alternate screen, and restoring it switches back, after
// which console text is echoed again.
TEST(ScreenKit, ConsoleLinesThenWholeScreenSaveUsesTheAlternateScreen) {
  ScreenKit kit = MakeTestScreen();
  HighVideo(kit);
  ConsoleWriteLine(kit, " Vorlan ver 1.08 ");
  LowVideo(kit);
  ConsoleWriteLine(kit, " ");
  // The echo records characters and line ends only. The bright and normal attributes are visible
  // in the cells alone, as 0x0F and 0x07.
  EXPECT_EQ(kit.test->console, " Vorlan ver 1.08 \r\n \r\n");
  EXPECT_EQ(TextAt(kit, 1, 1, 17), " Vorlan ver 1.08 ");
  EXPECT_EQ(AttrAt(kit, 1, 2), 0x0F);
  EXPECT_EQ(AttrAt(kit, 2, 1), 0x07);
  EXPECT_FALSE(kit.fullScreen);

  // Two console lines have left the cursor on row 3. It is saved before the full-screen part so
  // that the closing line continues there.
  CursorState cur = SaveCursor(kit);
  std::vector<uint8_t> saved(3840);
  SaveScreenRect(kit, 1, 1, 80, 24, false, saved);
  EXPECT_TRUE(kit.fullScreen);
  EXPECT_EQ(kit.test->alternateSwitches, std::vector<bool>{true});
  SetWindow(kit, 1, 1, 80, 24);
  ClearWindow(kit);
  DrawFrame(kit, 1, 1, 80, 24, 7, 0x70, " Log ");
  ConsoleWrite(kit, "not echoed");  // the cell screen is showing now
  RestoreCursor(kit, cur);
  RestoreScreenRect(kit, 1, 1, 80, 24, saved);
  EXPECT_EQ((kit.test->alternateSwitches), (std::vector<bool>{true, false}));
  EXPECT_FALSE(kit.fullScreen);
  EXPECT_EQ(kit.cursor.row, 3);
  ConsoleWriteLine(kit, " THANK YOU! ");
  EXPECT_EQ(kit.test->console, " Vorlan ver 1.08 \r\n \r\n THANK YOU! \r\n");
  EXPECT_EQ(TextAt(kit, 3, 1, 12), " THANK YOU! ");
}

// With no second screen to return to, the kit stays in full-screen mode after the restore and the
// saved cells have to be put back one by one.
TEST(ScreenKit, WithoutAnAlternateScreenTheSavedCellsAreDrawnAgain) {
  TestScreenOptions opt;
  opt.alternateScreen = false;  // as on a door line
  ScreenKit kit = MakeTestScreen(opt);
  ConsoleWriteLine(kit, "title");
  std::vector<uint8_t> saved(3840);
  SaveScreenRect(kit, 1, 1, 80, 24, false, saved);
  EXPECT_TRUE(kit.fullScreen);
  WriteAt(kit, "main screen", 1, 1, 7);
  RestoreScreenRect(kit, 1, 1, 80, 24, saved);
  EXPECT_TRUE(kit.fullScreen);
  EXPECT_TRUE(kit.test->alternateSwitches.empty());
  // The six blanks matter: they show that the restore also overwrote the tail of the eleven
  // characters of the later text.
  EXPECT_EQ(TextAt(kit, 1, 1, 11), "title      ");
}

TEST(ScreenKit, PositionedDrawingEndsConsoleEcho) {
  ScreenKit kit = MakeTestScreen();
  ConsoleWrite(kit, "a");
  WriteAt(kit, "Files opened", 5, 24, 0x17);
  ConsoleWrite(kit, "b");
  EXPECT_EQ(kit.test->console, "a");
  EXPECT_TRUE(kit.fullScreen);
}

// Console output treats the window as a small screen of its own. Text wraps at its right edge, a
// line feed on its bottom row scrolls only the window, and CursorColumn and CursorRow count from
// its top left corner.
TEST(ScreenKit, ConsoleWrapsScrollsAndRingsInsideTheWindow) {
  ScreenKit kit = MakeTestScreen();
  SetWindow(kit, 10, 5, 14, 6);  // 5 columns, 2 rows
  kit.TextAttr = 0x1F;
  ClearWindow(kit);
  ConsoleWrite(kit, "abcdefg");
  EXPECT_EQ(TextAt(kit, 5, 10, 5), "abcde");
  EXPECT_EQ(TextAt(kit, 6, 10, 5), "fg   ");
  EXPECT_EQ(CursorColumn(kit), 3);
  EXPECT_EQ(CursorRow(kit), 2);
  // The line feed comes on the bottom row, so fg moves up and xy starts a fresh row. The bell code
  // is counted and takes no cell.
  ConsoleWrite(kit, "\r\nxy\a");
  EXPECT_EQ(TextAt(kit, 5, 10, 5), "fg   ");  // scrolled up one row
  EXPECT_EQ(TextAt(kit, 6, 10, 5), "xy   ");
  EXPECT_EQ(CharAt(kit, 5, 15), ' ');       // nothing outside the window
  EXPECT_EQ(kit.test->bells, 1);
  // Backspace moves without erasing: two steps back from behind y land on x, and z replaces only
  // that.
  ConsoleWrite(kit, "\b\bz");
  EXPECT_EQ(TextAt(kit, 6, 10, 2), "zy");
  // Outside the window the text goes at the cursor (a status at row 1).
  MoveCursorTo(kit, 67, 1);
  ConsoleWrite(kit, "ReadRec#  12");
  EXPECT_EQ(TextAt(kit, 1, 67, 12), "ReadRec#  12");
}

TEST(ScreenKit, CursorStateAndWindowPositions) {
  ScreenKit kit = MakeTestScreen();
  SetWindow(kit, 3, 7, 78, 20);
  EXPECT_EQ(kit.cursor.row, 7);
  EXPECT_EQ(kit.cursor.col, 3);
  // Window positions count from 1: column 3 + 2 - 1 = 4 and row 7 + 3 - 1 = 9.
  MoveCursorInWindow(kit, 2, 3);
  EXPECT_EQ(kit.cursor.col, 4);
  EXPECT_EQ(kit.cursor.row, 9);
  // Columns 3 to 78 make the window 76 wide, so 77 is one too far.
  MoveCursorInWindow(kit, 77, 1);  // outside the window: ignored
  EXPECT_EQ(kit.cursor.col, 4);
  FatCursor(kit);
  // The saved state covers position, shape and visibility, and all three are disturbed or checked
  // below before ShowCursor resets the shape.
  CursorState saved = SaveCursor(kit);
  HideCursor(kit);
  MoveCursorTo(kit, 58, 22);
  EXPECT_FALSE(kit.cursor.visible);
  RestoreCursor(kit, saved);
  EXPECT_TRUE(kit.cursor.visible);
  EXPECT_EQ(kit.cursor.shape, CursorShape::Fat);
  EXPECT_EQ(kit.cursor.col, 4);
  ShowCursor(kit);
  EXPECT_EQ(kit.cursor.shape, CursorShape::Normal);
  SetWindow(kit, 50, 1, 40, 5);  // empty rectangle: the window stays
  EXPECT_EQ(kit.window.left, 3);
}

TEST(TestScreen, FakeTimeDelaysAndTimedKeys) {
  ScreenKit kit = MakeTestScreen();
  FakeTime* t = TestTime(kit);
  ASSERT_NE(t, nullptr);
  t->SetTime(23, 59, 59, 500);
  int32_t day = t->day;
  // 23:59:59.500 plus three seconds passes midnight, so the day goes up by one and 2500 ms remain.
  Delay(kit, 3000);  // no real time passes
  EXPECT_EQ(t->day, day + 1);
  EXPECT_EQ(t->msOfDay, 2500);
  // The key falls due at 2500 + 1500 = 4000 ms. The first wait ends short of that at 3500, and the
  // second stops at 4000 instead of using up its full second.
  PushKeyAfter(kit, 1500, KeyEscape);
  EXPECT_FALSE(KeyPressed(kit));
  EXPECT_FALSE(WaitForKey(kit, 1000));
  EXPECT_EQ(t->msOfDay, 3500);
  EXPECT_TRUE(WaitForKey(kit, 1000));  // due after 500 of these 1000 ms
  EXPECT_EQ(t->msOfDay, 4000);
  EXPECT_EQ(ReadKeyWord(kit), KeyEscape);
}

TEST(TestScreen, AnEndedScriptIsAHangUp) {
  ScreenKit kit = MakeTestScreen();
  PushKeys(kit, {KeyEnter});
  EXPECT_EQ(ReadKeyWord(kit), KeyEnter);
  EXPECT_THROW(ReadKeyWord(kit), TerminalGone);
  EXPECT_THROW(KeyPressed(kit), TerminalGone);  // and stays gone

  TestScreenOptions opt;
  // The limit counts fake time, so a loop of one-second waits reaches it without real delay.
  opt.idleLimitMs = 10000;
  ScreenKit idle = MakeTestScreen(opt);
  EXPECT_THROW(
      while (true) WaitForKey(idle, 1000), TerminalGone);  // a clock loop with no keys ends
  ScreenKit spin = MakeTestScreen();
  EXPECT_THROW(while (!KeyPressed(spin)) {}, TerminalGone);  // so does a busy poll
}

TEST(TestScreen, OnWaitCanTypeWhileTheProgramWaits) {
  ScreenKit kit = MakeTestScreen();
  int waits = 0;
  // The hook runs when the program is about to wait. Call one belongs to WaitForKey, which finds
  // nothing. Call two comes from ReadKeyWord and supplies the key it then returns.
  kit.test->onWait = [&waits](ScreenKit& k) {
    if (++waits == 2) PushKeys(k, {KeyCtrlP});
  };
  EXPECT_FALSE(WaitForKey(kit, 1000));
  EXPECT_EQ(ReadKeyWord(kit), KeyCtrlP);
}

// The low byte of a key word is its character. If it is not zero, only that byte is compared;
// otherwise the whole word must match, as for the arrow keys.
TEST(KeyBindings, KeysWithACharacterMatchByCharacter) {
  ScreenKit kit = MakeTestScreen();
  EXPECT_TRUE(AddPickCommand(kit, 14, 0x2044));  // D
  EXPECT_TRUE(AddLineEditCommand(kit, 24, KeyCtrlEnter));
  EXPECT_TRUE(AddLineEditCommand(kit, 20, KeyUp));
  // Command 0 is refused because LookupCommand returns 0 for an unbound key. Key word 0 is refused
  // as well.
  EXPECT_FALSE(AddLineEditCommand(kit, 0, KeyUp));
  EXPECT_FALSE(AddLineEditCommand(kit, 5, 0));
  KeyBindings none;
  EXPECT_EQ(LookupCommand(kit.pickCommands, none, 0x0044), 14);   // same character, no scan
  EXPECT_EQ(LookupCommand(kit.lineCommands, none, 0x240A), 24);   // character 10 again
  EXPECT_EQ(LookupCommand(kit.lineCommands, none, KeyUp), 20);
  EXPECT_EQ(LookupCommand(kit.lineCommands, none, KeyCtrlUp), 0);
  AddLineEditCommand(kit, 21, KeyUp);  // rebinding replaces
  EXPECT_EQ(LookupCommand(kit.lineCommands, none, KeyUp), 21);
}

TEST(KeyBindings, EditorsReadThroughTheHook) {
  ScreenKit kit = MakeTestScreen();
  int calls = 0;
  // The hook calls ReadKeyWord directly. Calling ReadEditorKey here would lead back into the hook.
  kit.KeyReaderHook = [&] {
    ++calls;
    return ReadKeyWord(kit);
  };
  PushKeys(kit, {0x1E61});
  EXPECT_EQ(ReadEditorKey(kit), 0x1E61);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vor
