// The memo editor: loading and storing, editing, wrap, the line and buffer limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/memo_editor.h"

namespace vor {
namespace {

constexpr uint8_t kMemoSave = 35;

MemoSettings PadSettings() {
  MemoSettings s;
  s.window = ScreenRect{3, 11, 78, 20};
  s.textAttr = 0x07;
  s.ctrlAttr = 0x70;
  return s;
}

std::vector<uint16_t> Typed(std::string_view text) {
  std::vector<uint16_t> keys;
  for (char c : text) keys.push_back(c == '\r' ? KeyEnter : CharKey(uint8_t(c)));
  return keys;
}

struct MemoRun {
  uint8_t result;
  std::string text;  // up to the end mark
  int bells;
};

MemoRun Edit(std::string start, std::vector<uint16_t> keys, MemoSettings s = PadSettings(),
             size_t size = 8192) {
  ScreenKit kit = MakeTestScreen();
  AddMemoCommand(kit, kMemoSave, KeyCtrlEnter);
  std::vector<char> buf(size, ' ');
  if (start != "none") {
    start += MemoEndMark;
    std::copy(start.begin(), start.end(), buf.begin());
  }
  keys.push_back(KeyCtrlEnter);
  PushKeys(kit, keys);
  MemoRun r;
  r.result = EditMemo(kit, s, buf);
  auto end = std::find(buf.begin(), buf.end(), MemoEndMark);
  EXPECT_NE(end, buf.end()) << "the text is always stored with its end mark";
  r.text.assign(buf.begin(), end);
  r.bells = kit.test->bells;
  return r;
}

TEST(EditMemo, LoadsTypesAndStoresWithCrLf) {
  MemoRun r = Edit("", Typed("first\rsecond"));
  EXPECT_EQ(r.result, kMemoSave);
  EXPECT_EQ(r.text, "first\r\nsecond");
  EXPECT_EQ(Edit("none", Typed("x")).text, "x");  // no end mark: starts empty
  EXPECT_EQ(Edit("old", Typed("x")).text, "xold");
  MemoSettings atEnd = PadSettings();
  atEnd.startAtEnd = true;
  EXPECT_EQ(Edit("a\r\nb", Typed("c"), atEnd).text, "a\r\nbc");
  // Lone CR or LF from a read-in file are line ends too; they are stored as CR LF.
  EXPECT_EQ(Edit("a\nb\rc", {}).text, "a\r\nb\r\nc");
}

TEST(EditMemo, EscapeKeepsTheTypedText) {
  ScreenKit kit = MakeTestScreen();
  std::vector<char> buf(100, ' ');
  buf[0] = MemoEndMark;
  PushKeys(kit, {CharKey('h'), CharKey('i'), KeyEscape});
  EXPECT_EQ(EditMemo(kit, PadSettings(), buf), CmdQuit);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), "hi\x1A");
}

TEST(EditMemo, EditingKeys) {
  struct Case {
    const char* what;
    const char* start;
    std::vector<uint16_t> keys;
    const char* result;
  } cases[] = {
      {"Backspace joins lines", "ab\r\ncd", {KeyDown, KeyBackspace}, "abcd"},
      {"Del at line end joins", "ab\r\ncd", {KeyEnd, KeyDel}, "abcd"},
      {"Enter splits", "abcd", {KeyRight, KeyRight, KeyEnter}, "ab\r\ncd"},
      {"auto-indent", "  ab", {KeyEnd, KeyEnter, CharKey('c')}, "  ab\r\n  c"},
      {"Tab to the next stop", "ab", {KeyEnd, KeyTab, CharKey('c')}, "ab      c"},
      {"Ins: overwrite", "abc", {KeyIns, CharKey('x')}, "xbc"},
      {"Ctrl-Y deletes the line", "a\r\nb\r\nc", {KeyDown, KeyCtrlY}, "a\r\nc"},
      {"Ctrl-T deletes a word", "one two", {CtrlKey('T')}, "two"},
      {"Ctrl-Right by word", "one two", {KeyCtrlRight, CharKey('X')}, "one Xtwo"},
      {"Ctrl-Left across lines", "ab\r\ncd", {KeyDown, KeyCtrlLeft, CharKey('X')}, "abX\r\ncd"},
      {"Up/Down keep the column", "abcdef\r\nx\r\nabcdef",
       {KeyEnd, KeyDown, KeyDown, CharKey('Z')}, "abcdef\r\nx\r\nabcdefZ"},
      {"Ctrl-End, Ctrl-Home", "ab\r\ncd", {KeyCtrlEnd, CharKey('1'), KeyCtrlHome, CharKey('0')},
       "0ab\r\ncd1"},
      {"Right at line end goes on", "ab\r\ncd", {KeyEnd, KeyRight, CharKey('X')}, "ab\r\nXcd"},
      {"unbound controls are not typed", "", {KeyCtrlP, KeyF1, KeyCtrlR}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Edit(c.start, c.keys).text, c.result) << c.what;
}

TEST(EditMemo, WordWrapCarriesTheWordToANewLine) {
  MemoSettings s = PadSettings();
  s.rightMargin = 10;
  MemoRun r = Edit("", Typed("the quick brown fox"), s);
  EXPECT_EQ(r.text, "the quick\r\nbrown fox");
  // A word longer than the margin is cut at it.
  EXPECT_EQ(Edit("", Typed("abcdefghijklm"), s).text, "abcdefghij\r\nklm");
  // Wrapped lines keep the indent.
  EXPECT_EQ(Edit("", Typed("  aaaa bbbb cc"), s).text, "  aaaa\r\n  bbbb cc");
  // The default pad: lines of at most 76 characters.
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  r = Edit("", Typed(words));
  size_t start = 0;
  while (start < r.text.size()) {
    size_t end = r.text.find("\r\n", start);
    if (end == std::string::npos) end = r.text.size();
    EXPECT_LE(end - start, 76u);
    start = end + 2;
  }
  EXPECT_EQ(r.bells, 0);
  s.wordWrap = false;
  EXPECT_EQ(Edit("", Typed("the quick brown fox"), s).text, "the quick brown fox");
}

TEST(EditMemo, LineLimit) {
  MemoSettings s = PadSettings();
  s.maxLines = 3;
  MemoRun r = Edit("", Typed("a\rb\rc\rd"), s);
  EXPECT_EQ(r.text, "a\r\nb\r\ncd");  // the third Enter was refused
  EXPECT_EQ(r.bells, 1);
  s.rightMargin = 5;
  r = Edit("", Typed("aaaa\rbbbb\rcccc dd"), s);  // wrapping would make a fourth line
  EXPECT_EQ(r.text, "aaaa\r\nbbbb\r\ncccc ");
  EXPECT_EQ(r.bells, 2);
}

TEST(EditMemo, BufferLimitCountsLineEndsAndTheEndMark) {
  // 10 bytes: "abcd" CR LF "efg" and the end mark fill it exactly.
  MemoRun r = Edit("", Typed("abcd\refgh"), PadSettings(), 10);
  EXPECT_EQ(r.text, "abcd\r\nefg");
  EXPECT_EQ(r.bells, 1);
  r = Edit("", Typed("abcdefgh\r"), PadSettings(), 10);  // no room for the line end
  EXPECT_EQ(r.text, "abcdefgh");
  EXPECT_EQ(r.bells, 1);
  std::vector<uint16_t> keys = Typed("abcdefgh");
  keys.insert(keys.end(), {KeyBackspace, KeyBackspace, CharKey('x')});
  r = Edit("", keys, PadSettings(), 8);
  EXPECT_EQ(r.text, "abcdex");  // freed room can be used again
  EXPECT_EQ(r.bells, 1);
  // A full 8192-byte buffer: 8191 characters and the end mark.
  std::string full(8191, 'q');
  r = Edit(full, {KeyCtrlEnd, CharKey('z')});
  EXPECT_EQ(r.text, full);
  EXPECT_EQ(r.bells, 1);
}

TEST(EditMemo, ReadInTextWithLoneLineEndsKeepsWhatFitsWhenStoredWithCrLf) {
  // A file read in with LF line ends (8100 bytes, 162 lines) grows by a byte per line
  // end as CR LF: the editor keeps all that fits the 8192 bytes instead of dropping it.
  std::string line = std::string(49, 'x') + "\n";
  std::string start;
  for (int i = 0; i < 162; ++i) start += line;
  std::string crlf = std::string(49, 'x') + "\r\n";
  std::string kept;
  for (int i = 0; i < 160; ++i) kept += crlf;
  kept += std::string(31, 'x');
  ASSERT_EQ(kept.size(), 8191u);
  EXPECT_EQ(Edit(start, {}).text, kept);
  // Small buffer: "ab" LF "cd" in 7 bytes gives "ab" CR LF "cd" and the end mark.
  EXPECT_EQ(Edit("ab\ncd", {}, PadSettings(), 7).text, "ab\r\ncd");
}

TEST(EditMemo, DrawsScrollsAndShowsControlCharacters) {
  ScreenKit kit = MakeTestScreen();
  std::string text;
  for (int i = 1; i <= 15; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += std::string("tab\there") + MemoEndMark;
  std::vector<char> buf(text.begin(), text.end());
  buf.resize(8192, ' ');
  MemoSettings s = PadSettings();
  s.startAtEnd = true;
  PushKeys(kit, {KeyEscape});
  EditMemo(kit, s, buf);
  EXPECT_EQ(TextAt(kit, 20, 3, 9), "tabIhere ");  // the last line at the bottom
  EXPECT_EQ(AttrAt(kit, 20, 6), 0x70);
  EXPECT_EQ(TextAt(kit, 11, 3, 8), "line 7  ");
  PushKeys(kit, {KeyCtrlHome, KeyEscape});
  EditMemo(kit, s, buf);
  EXPECT_EQ(TextAt(kit, 11, 3, 8), "line 1  ");
  EXPECT_EQ(CharAt(kit, 11, 2), ' ');
  EXPECT_EQ(CharAt(kit, 11, 79), ' ');
}

TEST(EditMemo, TheViewFollowsTheCursorAfterALineOfTheFullMargin) {
  // 15 words of 5 characters and "X": 76 characters, the margin; then more words wrap.
  std::string full;
  for (int i = 0; i < 15; ++i) full += "abcd ";
  full += "X";
  ScreenKit kit = MakeTestScreen();
  std::vector<int> cursorCols;
  std::vector<std::string> row11, row12;
  kit.KeyReaderHook = [&] {
    cursorCols.push_back(kit.cursor.col);
    row11.push_back(TextAt(kit, 11, 3, 10));
    row12.push_back(TextAt(kit, 12, 3, 9));
    return ReadKeyWord(kit);
  };
  std::vector<uint16_t> keys = Typed(full);
  keys.push_back(KeyCtrlHome);
  std::vector<uint16_t> more = Typed("yz more");
  keys.insert(keys.end() - 1, more.begin(), more.end());
  keys.push_back(KeyEscape);
  PushKeys(kit, keys);
  std::vector<char> buf(8192, ' ');
  buf[0] = MemoEndMark;
  EditMemo(kit, PadSettings(), buf);
  ASSERT_EQ(cursorCols.size(), keys.size());
  EXPECT_EQ(cursorCols[full.size()], 79) << "behind the full line: the spare column, no scroll";
  const size_t beforeHome = keys.size() - 2;
  EXPECT_EQ(row11[beforeHome], "abcd abcd ");
  EXPECT_EQ(row12[beforeHome], "Xyz more ") << "the carried word keeps its first letter";
  EXPECT_EQ(cursorCols[beforeHome], 3 + 8);

  // A line longer than the window (read in, no wrap) scrolls while the cursor is past the
  // window and comes back whole at Home.
  MemoSettings s = PadSettings();
  s.wordWrap = false;
  std::string longLine = std::string(90, 'a') + "BCDEFGHIJK" + MemoEndMark;
  std::vector<char> buf2(longLine.begin(), longLine.end());
  buf2.resize(8192, ' ');
  ScreenKit kit2 = MakeTestScreen();
  PushKeys(kit2, {KeyEnd, KeyEscape});
  EditMemo(kit2, s, buf2);
  EXPECT_EQ(TextAt(kit2, 11, 3 + 65, 11), "BCDEFGHIJK ");
  PushKeys(kit2, {KeyEnd, KeyHome, KeyEscape});
  EditMemo(kit2, s, buf2);
  EXPECT_EQ(TextAt(kit2, 11, 3, 3), "aaa");
  EXPECT_EQ(CharAt(kit2, 11, 78), 'a');
}

TEST(EditMemo, ReadOnlyMovesButDoesNotChange) {
  MemoSettings s = PadSettings();
  s.readOnly = true;
  EXPECT_EQ(Edit("abc", {CharKey('x'), KeyDel, KeyEnter, KeyEnd, KeyBackspace}, s).text, "abc");
}

}  // namespace
}  // namespace vor
