// The pick list: movement, exit keys, the moved hook, drawing.
#include <gtest/gtest.h>

#include "screen/pick_list.h"

namespace vor {
namespace {

// Runs PickFromList on a test screen with keys queued beforehand and checks the item, the ending
// command, the reported moves and the drawn cells. Items count from 1, and a callback gives the
// text for a number. The choice variable goes both ways: it names the item to open on and comes
// back as the highlighted one. RunPick does this for the tables; the last test calls PickFromList
// itself to reach the frame, the title and the empty list. The highlight is the one colour that
// differs in its background, 0x70.
const PickColours kColours{0x07, 0x07, 0x07, 0x70, 0x07, 0x0F};
// Left, top, right and bottom, both ends included: rows 7 to 20 make a page of 14 items.
const ScreenRect kWindow{3, 7, 78, 20};  // 14 rows

struct Pick {
  bool chosen;
  int choice;
  uint8_t command;
  std::vector<int> moves;
};

Pick RunPick(ScreenKit& kit, int count, int start, std::vector<uint16_t> keys) {
  PushKeys(kit, keys);
  Pick p{};
  kit.PickMovedHook = [&p](int item) { p.moves.push_back(item); };
  // The start item goes in through the same field that receives the result, so it must be set
  // before the call.
  p.choice = start;
  p.chosen = PickFromList(kit, [](int i) { return "item " + std::to_string(i); }, count,
                          kWindow, kColours, "", p.choice);
  p.command = kit.LastPickCommand;
  return p;
}

TEST(PickFromList, Movement) {
  // A page is the window's 14 rows: PgDn from 1 gives 15, and from 10 it would give 24 but stops
  // at the last item, 20. PgUp from 20 gives 6.
  struct Case {
    const char* what;
    int count, start;
    std::vector<uint16_t> keys;
    int choice;
  } cases[] = {
      {"Down", 30, 1, {KeyDown, KeyDown}, 3},
      {"Up at the top stays", 30, 1, {KeyUp}, 1},
      {"Down at the bottom stays", 3, 3, {KeyDown}, 3},
      {"PgDn moves a page", 30, 1, {KeyPgDn}, 15},
      {"PgDn stops at the last", 20, 10, {KeyPgDn}, 20},
      {"PgUp moves a page", 30, 20, {KeyPgUp}, 6},
      {"PgUp stops at the first", 30, 5, {KeyPgUp}, 1},
      {"End, Home", 30, 5, {KeyEnd}, 30},
      {"Home", 30, 25, {KeyHome}, 1},
      {"Ctrl-PgDn, Ctrl-PgUp", 30, 5, {KeyCtrlPgDn, KeyUp}, 29},
      {"start outside the list opens on item 1", 5, 9, {}, 1},
      {"letters do not search", 30, 1, {CharKey('i'), CharKey('5')}, 1},
  };
  for (const auto& c : cases) {
    ScreenKit kit = MakeTestScreen();
    std::vector<uint16_t> keys = c.keys;
    keys.push_back(KeyEnter);
    Pick p = RunPick(kit, c.count, c.start, keys);
    EXPECT_EQ(p.choice, c.choice) << c.what;
    EXPECT_TRUE(p.chosen) << c.what;
    EXPECT_EQ(p.command, CmdEnter) << c.what;
  }
}

TEST(PickFromList, BoundExitKeysAndEscape) {
  ScreenKit kit = MakeTestScreen();
  // Capital and small letters are different key words, 0x2044 and 0x2064, so each needs its own
  // binding.
  AddPickCommand(kit, 14, 0x2044);  // D
  AddPickCommand(kit, 15, 0x2064);  // d
  AddPickCommand(kit, 16, 0x1950);  // P
  AddPickCommand(kit, 17, 0x1970);  // p
  struct Case {
    uint16_t key;
    uint8_t command;
    bool chosen;
  } cases[] = {{0x2044, 14, true}, {0x2064, 15, true}, {0x1950, 16, true},
               {0x1970, 17, true}, {KeyEscape, CmdQuit, false}};
  for (const auto& c : cases) {
    // Down moves from 4 to 5 before the exit key, so a result of 5 shows the current highlight and
    // not the start item, on Escape too.
    Pick p = RunPick(kit, 30, 4, {KeyDown, c.key});
    EXPECT_EQ(p.command, c.command);
    EXPECT_EQ(p.chosen, c.chosen);
    EXPECT_EQ(p.choice, 5) << "the highlighted item is reported for every ending";
  }
}

TEST(PickFromList, MovedHookOnOpenAndOnEveryMoveOnly) {
  ScreenKit kit = MakeTestScreen();
  // Opening reports 2, then the keys give 3, 2 and 1; the third Up changes nothing and is not
  // reported, End gives 30, and Enter reports nothing.
  Pick p = RunPick(kit, 30, 2, {KeyDown, KeyUp, KeyUp, KeyUp, KeyEnd, KeyEnter});
  EXPECT_EQ(p.moves, (std::vector<int>{2, 3, 2, 1, 30}));  // Up at item 1 is no move
}

TEST(PickFromList, DrawsThePageWithTheHighlight) {
  ScreenKit kit = MakeTestScreen();
  // Fifteen times Down from item 1 ends on 16, two past the first page of 14.
  std::vector<uint16_t> keys(15, KeyDown);
  keys.push_back(KeyEnter);
  Pick p = RunPick(kit, 30, 1, keys);
  EXPECT_EQ(p.choice, 16);
  // The page scrolled so that item 16 is the last row of the window.
  EXPECT_EQ(TextAt(kit, 20, 3, 8), "item 16 ");
  // With 16 in the last of 14 rows the first row shows 16 - 13 = 3.
  EXPECT_EQ(TextAt(kit, 7, 3, 8), "item 3  ");
  EXPECT_EQ(AttrAt(kit, 20, 3), 0x70);
  EXPECT_EQ(AttrAt(kit, 20, 78), 0x70);  // the whole line
  EXPECT_EQ(AttrAt(kit, 19, 3), 0x07);
  EXPECT_EQ(CharAt(kit, 7, 2), ' ');     // nothing outside the window
  EXPECT_EQ(CharAt(kit, 7, 79), ' ');
}

TEST(PickFromList, ShortListsFramesAndEmptyLists) {
  ScreenKit kit = MakeTestScreen();
  int choice = 1;
  PushKeys(kit, {KeyEnter});
  // Item 1 gives the letter b, as the numbers start at 1. The window is 11 columns by 4 rows, so
  // the 100 characters are cut and rows 7 and 8 have no item.
  EXPECT_TRUE(PickFromList(kit, [](int i) { return std::string(100, char('a' + i)); }, 2,
                           ScreenRect{10, 5, 20, 8}, kColours, " LIST ", choice, true));
  EXPECT_EQ(TextAt(kit, 5, 10, 11), std::string(11, 'b'));  // cut to the width
  EXPECT_EQ(TextAt(kit, 7, 10, 11), std::string(11, ' '));  // rows past the list blank
  // The frame lies one cell outside the window, columns 9 to 21; a title of 6 leaves 7 columns, 3
  // of them in front, so it starts in column 12.
  EXPECT_EQ(TextAt(kit, 4, 12, 6), " LIST ");  // centred on the 13-column frame
  EXPECT_EQ(CharAt(kit, 4, 9), 0xD5);
  choice = 3;
  // No key is queued here: an empty list must return at once with false and CmdQuit, without
  // waiting for one.
  EXPECT_FALSE(PickFromList(kit, [](int) { return std::string(); }, 0, kWindow, kColours, "", choice));
  EXPECT_EQ(kit.LastPickCommand, CmdQuit);
}

}  // namespace
}  // namespace vor
