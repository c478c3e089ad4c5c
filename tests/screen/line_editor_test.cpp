// The line editor and the one-key prompts, driven through the test back end.
#include <gtest/gtest.h>

#include "screen/line_editor.h"

namespace vor {
namespace {

// Runs ReadLine, AskYesNo and AskChoice on a test screen: the keys are queued with PushKeys first,
// the call then takes them until one ends it, and the test looks at the text, the command and the
// screen cells. A key list therefore has to contain a key that ends the call. Bindings, queue,
// cursor and last command live in the ScreenKit, so the tables make a new one for each row. Where
// the state during editing matters, a KeyReaderHook records it at each wait for a key. The three
// attributes differ so that a cell shows which part it was drawn as.
constexpr uint8_t kPrompt = 0x0F, kText = 0x07, kCtrl = 0x70;

// The program's extra line-editor keys, as the start-up binds them.
void BindEntryKeys(ScreenKit& kit) {
  // A bound key ends ReadLine and leaves its number in LastEditCommand. Home and End are editing
  // keys until they are bound here, so tests of cursor movement leave this function out.
  AddLineEditCommand(kit, 20, KeyUp);
  AddLineEditCommand(kit, 21, KeyDown);
  AddLineEditCommand(kit, 22, KeyHome);
  AddLineEditCommand(kit, 23, KeyEnd);
  AddLineEditCommand(kit, 24, KeyCtrlEnter);
  AddLineEditCommand(kit, 25, KeyCtrlR);
  AddLineEditCommand(kit, 26, KeyCtrlP);
}

struct LineRun {
  std::string text;
  bool escaped;
  uint8_t command;
};

// ReadLine edits its last argument in place, so start is taken by value and serves as both the
// preset text and the result. The keys must end with one that closes the editor, since nothing is
// added to them here.
LineRun Edit(ScreenKit& kit, std::string start, std::initializer_list<uint16_t> keys, int maxLen = 10) {
  PushKeys(kit, keys);
  bool escaped = false;
  ReadLine(kit, "Name: ", 5, 3, maxLen, kPrompt, kText, kCtrl, escaped, start);
  return {start, escaped, kit.LastEditCommand};
}

TEST(ReadLine, EndsOnEachBoundCommandEnterAndEscape) {
  struct Case {
    uint16_t key;
    uint8_t command;
    bool escaped;
  } cases[] = {
      {KeyEnter, CmdEnter, false}, {KeyEscape, CmdQuit, true},
      {KeyUp, 20, false},          {KeyDown, 21, false},
      {KeyHome, 22, false},        {KeyEnd, 23, false},
      {KeyCtrlEnter, 24, false},   {0x240A, 24, false},  // Ctrl-J: character 10 as well
      {KeyCtrlR, 25, false},       {KeyCtrlP, 26, false},
  };
  for (const auto& c : cases) {
    // A new kit for each row keeps bindings from piling up and keeps the command of one row from
    // passing for that of the next.
    ScreenKit kit = MakeTestScreen();
    BindEntryKeys(kit);
    // The letter before the ending key proves that typed text survives, also on Escape, and the
    // ending key itself must add nothing to it.
    LineRun r = Edit(kit, "ab", {CharKey('c'), c.key});
    EXPECT_EQ(r.command, c.command) << KeyName(c.key);
    EXPECT_EQ(r.escaped, c.escaped) << KeyName(c.key);
    EXPECT_EQ(r.text, "abc") << "the typed text is kept on every ending";
  }
}

TEST(ReadLine, EditingKeys) {
  // No program keys are bound here, so Home moves the cursor and Ctrl-P does nothing. The cursor
  // starts behind the preset text, which is why the Home rows go back first. The field holds 10
  // characters: "one Xtwo" fits with 8, while the ten digits leave no room for the x.
  struct Case {
    const char* what;
    const char* start;
    std::vector<uint16_t> keys;
    const char* result;
  } cases[] = {
      {"typing appends at the end", "ab", {CharKey('c')}, "abc"},
      {"Left then insert", "ac", {KeyLeft, CharKey('b')}, "abc"},
      {"Home inserts at the start", "bc", {KeyHome, CharKey('a')}, "abc"},
      {"Backspace", "abc", {KeyBackspace}, "ab"},
      {"Backspace at the start does nothing", "ab", {KeyHome, KeyBackspace}, "ab"},
      {"Del under the cursor", "abc", {KeyHome, KeyDel}, "bc"},
      {"Del at the end does nothing", "abc", {KeyDel}, "abc"},
      {"Ins switches to overwrite", "abc", {KeyHome, KeyIns, CharKey('x')}, "xbc"},
      {"overwrite at the end appends", "ab", {KeyIns, CharKey('c')}, "abc"},
      {"Ctrl-Y clears", "abc", {KeyCtrlY, CharKey('z')}, "z"},
      {"Ctrl-Left by word", "one two", {KeyCtrlLeft, CharKey('X')}, "one Xtwo"},
      {"Ctrl-Right by word", "one two", {KeyHome, KeyCtrlRight, CharKey('X')}, "one Xtwo"},
      {"Right past the end stays", "ab", {KeyRight, CharKey('c')}, "abc"},
      {"full field refuses more", "0123456789", {CharKey('x')}, "0123456789"},
      {"unbound control keys do nothing", "ab", {KeyCtrlP, KeyF1, KeyTab}, "ab"},
      {"CP437 letters are typed", "", {0x0082}, "\x82"},
  };
  for (const auto& c : cases) {
    ScreenKit kit = MakeTestScreen();
    std::vector<uint16_t> keys = c.keys;
    // Supplies the ending key, so that the rows list just the keys under test.
    keys.push_back(KeyEnter);
    PushKeys(kit, keys);
    std::string text = c.start;
    bool escaped = false;
    ReadLine(kit, "", 5, 3, 10, kPrompt, kText, kCtrl, escaped, text);
    EXPECT_EQ(text, c.result) << c.what;
  }
}

TEST(ReadLine, ProgramBindingsOverrideBuiltInKeys) {
  ScreenKit kit = MakeTestScreen();
  BindEntryKeys(kit);
  // Home ends the editor now; Ctrl-Home still moves to the start.
  LineRun r = Edit(kit, "bc", {KeyCtrlHome, CharKey('a'), KeyHome});
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(r.command, 22);
}

TEST(ReadLine, DrawsPromptFieldAndControlCharacters) {
  ScreenKit kit = MakeTestScreen();
  // The cursor is hidden beforehand so that the last check can tell a restored state from one the
  // editor left behind.
  HideCursor(kit);
  // The literal is split because b, c, d, e and f are hex digits: written in one piece they would
  // be read as part of the \x01 escape.
  std::string text = std::string("a\x01", 2) + "bcdefghijklmno";  // longer than the field
  bool escaped = false;
  PushKeys(kit, {KeyEnter});
  ReadLine(kit, "Name: ", 5, 3, 6, kPrompt, kText, kCtrl, escaped, text);
  EXPECT_EQ(text, std::string("a\x01", 2) + "bcde");  // cut to the maximum length
  // The prompt takes columns 3 to 8 and the field columns 9 to 14. Character 1 is shown as the
  // letter 64 places higher, A, in column 10, and its attribute is what sets it apart from a typed
  // A.
  EXPECT_EQ(TextAt(kit, 5, 3, 14), "Name: aAbcde  ");
  EXPECT_EQ(AttrAt(kit, 5, 3), kPrompt);
  EXPECT_EQ(AttrAt(kit, 5, 9), kText);
  EXPECT_EQ(AttrAt(kit, 5, 10), kCtrl);
  EXPECT_FALSE(kit.cursor.visible);  // restored afterwards
}

TEST(ReadLine, CursorIsABlockInInsertModeAndFollowsTheText) {
  ScreenKit kit = MakeTestScreen();
  std::vector<CursorState> seen;
  // The hook stands in for the key reader, so it sees the screen as it is when the editor waits;
  // it has to pass on ReadKeyWord's result or the queued keys would never arrive.
  kit.KeyReaderHook = [&] {
    seen.push_back(kit.cursor);
    return ReadKeyWord(kit);
  };
  PushKeys(kit, {KeyIns, KeyEnter});
  std::string text = "ab";
  bool escaped = false;
  ReadLine(kit, "Q? ", 22, 17, 25, kPrompt, kText, kCtrl, escaped, text);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].shape, CursorShape::Fat);
  // Start column 17, plus 3 for the prompt and 2 for the text: column 22, just behind the b.
  EXPECT_EQ(seen[0].col, 17 + 3 + 2);
  EXPECT_EQ(seen[0].row, 22);
  EXPECT_EQ(seen[1].shape, CursorShape::Normal);
}

// What the field shows, and where the cursor stands, at every key the editor waits for.
TEST(ReadLine, AFullFieldIsShownUnshiftedWithTheCursorOnItsLastCharacter) {
  // Behind a full field there is no cell for the cursor, so it stands on the last character: seven
  // letters from column 3 put it in column 9, not 10. With one cell free it stands on that cell,
  // also column 9.
  struct Case {
    const char* what;
    int col, maxLen;
    const char* start;
    std::vector<uint16_t> keys;
    std::vector<std::string> shown;  // the field's cells at each key wait
    std::vector<int> cursor;         // the cursor's column then
  } cases[] = {
      {"width 1, typed letter", 3, 1, "", {CharKey('y')}, {" ", "y"}, {3, 3}},
      {"preset full field", 3, 7, "ABCDEFG", {KeyHome}, {"ABCDEFG", "ABCDEFG"}, {9, 3}},
      {"typed up to full", 3, 3, "ab", {CharKey('c')}, {"ab ", "abc"}, {5, 5}},
      {"one short of full", 3, 7, "ABCDEF", {}, {"ABCDEF "}, {9}},
      // wider than the screen: 20 columns from column 71 show 10 at a time
      {"scrolled field at its end", 71, 20, "abcdefghijklmnopqrst", {KeyHome},
       {"klmnopqrst", "abcdefghij"}, {80, 71}},
  };
  for (const auto& c : cases) {
    ScreenKit kit = MakeTestScreen();
    std::vector<std::string> shown;
    std::vector<int> cursor;
    // Columns count from 1, so a field at column 71 has 80 + 1 - 71 = 10 cells before the edge,
    // and only these are read back.
    const int width = std::min(c.maxLen, ScreenCols + 1 - c.col);
    kit.KeyReaderHook = [&] {
      shown.push_back(TextAt(kit, 5, c.col, width));
      cursor.push_back(kit.cursor.col);
      return ReadKeyWord(kit);
    };
    std::vector<uint16_t> keys = c.keys;
    // The Enter adds one more wait, so the lists shown and cursor hold one entry more than the row
    // has keys; the last entry is the state after the row's final key.
    keys.push_back(KeyEnter);
    PushKeys(kit, keys);
    std::string text = c.start;
    bool escaped = false;
    ReadLine(kit, "", 5, c.col, c.maxLen, kPrompt, kText, kCtrl, escaped, text);
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(cursor, c.cursor) << c.what;
  }
}

TEST(AskYesNo, TakesYNAndEnterOnly) {
  struct Case {
    std::vector<uint16_t> keys;
    char def;
    bool answer;
  } cases[] = {
      {{CharKey('y')}, 'N', true},
      {{CharKey('Y')}, 'N', true},
      {{CharKey('n')}, 'Y', false},
      {{KeyEnter}, 'N', false},
      {{KeyEnter}, 'y', true},
      {{KeyEscape, CharKey('x'), KeyF1, CharKey('Y')}, 'N', true},  // others are ignored
  };
  for (const auto& c : cases) {
    ScreenKit kit = MakeTestScreen();
    PushKeys(kit, c.keys);
    EXPECT_EQ(AskYesNo(kit, " Really?", 10, 16, 0x0F, c.def), c.answer);
    // An empty queue proves that the ignored keys were taken and skipped and that the last one
    // gave the answer.
    EXPECT_TRUE(kit.keyQueue.empty());
  }
  ScreenKit kit = MakeTestScreen();
  PushKeys(kit, {KeyEnter});
  AskYesNo(kit, " Do you really want to DELETE the record?", 10, 16, 0x0F, 'N');
  // The prompt is followed by the default in brackets and then by the answer, which for Enter is
  // the default letter: 41 characters and 6 more make the 47 read here.
  EXPECT_EQ(TextAt(kit, 10, 16, 47), " Do you really want to DELETE the record? [N] N");
}

TEST(AskChoice, ReturnsTheUpperCasedAllowedKey) {
  ScreenKit kit = MakeTestScreen();
  // The x and Up are not in the allowed set and are skipped; the y matches the capital Y.
  PushKeys(kit, {CharKey('x'), KeyUp, CharKey('y')});
  EXPECT_EQ(AskChoice(kit, "Save? [N]", 10, 17, 0x0F, "\r\x1bNY"), 'Y');
  PushKeys(kit, {CharKey('q'), KeyEscape});
  // The set may be written in small letters too. Escape and Enter come back as their character
  // codes, 27 and 13, and must be in the set to end the call.
  EXPECT_EQ(AskChoice(kit, "Save? [N]", 10, 17, 0x0F, "\r\x1bny"), 27);
  PushKeys(kit, {KeyEnter});
  EXPECT_EQ(AskChoice(kit, "Save? [N]", 10, 17, 0x0F, "\r\x1bNY"), 13);
  EXPECT_EQ(TextAt(kit, 10, 17, 9), "Save? [N]");
}

}  // namespace
}  // namespace vor
