// The line editor (ReadLine) and the one-key prompts (AskYesNo, AskChoice).
#include "screen/line_editor.h"

#include <algorithm>

#include "screen/text_ops.h"

namespace vor {
namespace {

const KeyBindings& LineKeys() {
  // Built once, on the first call, and shared by every ReadLine. Program bindings stay in
  // kit.lineCommands, which LookupCommand asks first, so overriding a key never changes this
  // table.
  static const KeyBindings keys = [] {
    KeyBindings k;
    auto bind = [&k](uint16_t key, uint8_t cmd) { k[KeyBindingId(key)] = cmd; };
    bind(KeyEnter, CmdEnter);
    bind(KeyEscape, CmdQuit);
    bind(KeyLeft, CmdLeft);
    bind(CtrlKey('S'), CmdLeft);
    bind(KeyRight, CmdRight);
    bind(CtrlKey('D'), CmdRight);
    bind(KeyCtrlLeft, CmdWordLeft);
    bind(CtrlKey('A'), CmdWordLeft);
    bind(KeyCtrlRight, CmdWordRight);
    bind(CtrlKey('F'), CmdWordRight);
    bind(KeyHome, CmdLineStart);
    bind(KeyCtrlHome, CmdLineStart);  // still there when the program takes Home
    bind(KeyEnd, CmdLineEnd);
    bind(KeyCtrlEnd, CmdLineEnd);
    bind(KeyBackspace, CmdBackspace);
    bind(KeyDel, CmdDeleteChar);
    bind(CtrlKey('G'), CmdDeleteChar);
    bind(KeyIns, CmdInsertToggle);
    bind(CtrlKey('V'), CmdInsertToggle);
    bind(CtrlKey('Y'), CmdDeleteLine);
    bind(CtrlKey('T'), CmdDeleteWord);
    return k;
  }();
  return keys;
}

// True for codes 1 to 12 and 46. A bound code outside these, such as CmdTab (13) or CmdUp (40),
// ends ReadLine as an exit command.
bool IsLineCommand(uint8_t cmd) {
  return (cmd >= CmdEnter && cmd <= CmdDeleteLine) || cmd == CmdDeleteWord;
}

bool Blank(char c) { return c == ' '; }

struct LineField {
  int row, col, maxLen, width;
  uint8_t textAttr, ctrlAttr;
  int offset = 0;  // first character shown, when the field is wider than the screen
};

// Scrolls just far enough to keep the cursor visible, then repaints the whole width, with blanks
// behind the text so that deleted characters vanish from the screen.
void DrawField(ScreenKit& kit, LineField& f, const std::string& text, size_t pos) {
  // The cursor behind a full field stands on its last character, so the scroll follows
  // the column the cursor is shown in, not the text position.
  const int at = std::min(int(pos), f.maxLen - 1);
  if (at < f.offset) f.offset = at;
  // With width 10 and offset 0, a cursor at 12 moves the offset to 3, so characters 3 to 12 are
  // shown.
  if (at >= f.offset + f.width) f.offset = at - f.width + 1;
  for (int i = 0; i < f.width; ++i) {
    size_t k = size_t(f.offset + i);
    uint8_t ch = k < text.size() ? uint8_t(text[k]) : uint8_t(' ');
    // Control characters are drawn as the character 64 higher, so 1 appears as A; the text itself
    // keeps the 1.
    if (ch < 32) {
      WriteAt(kit, std::string(1, char(ch + 64)), f.row, f.col + i, f.ctrlAttr);
    } else {
      WriteAt(kit, std::string(1, char(ch)), f.row, f.col + i, f.textAttr);
    }
  }
  int shown = at - f.offset;
  MoveCursorTo(kit, f.col + std::clamp(shown, 0, f.width - 1), f.row);
}

}  // namespace

// Each pass redraws, reads one key and either changes the text in place or leaves the loop. Escape
// does not bring the old text back, so a caller that needs it must keep a copy.
void ReadLine(ScreenKit& kit, std::string_view prompt, int row, int col, int maxLen,
              uint8_t promptAttr, uint8_t textAttr, uint8_t ctrlAttr, bool& escaped,
              std::string& text) {
  CursorState saved = SaveCursor(kit);
  escaped = false;
  maxLen = std::max(maxLen, 1);
  // Cut before pos is taken from the size, so the cursor starts inside the limit that the typing
  // code below then keeps.
  if (int(text.size()) > maxLen) text.resize(size_t(maxLen));
  WriteAt(kit, prompt, row, col, promptAttr);
  LineField f{row, col + int(prompt.size()), maxLen, 0, textAttr, ctrlAttr};
  // The field may reach column ScreenCols itself: if that is 80, a field starting at 71 gets at
  // most 10 columns. It keeps at least one column, and longer text scrolls.
  f.width = std::clamp(ScreenCols + 1 - f.col, 1, maxLen);
  size_t pos = text.size();
  bool insert = true;
  uint8_t cmd = CmdNone;
  while (true) {
    DrawField(kit, f, text, pos);
    if (insert) FatCursor(kit);
    else ShowCursor(kit);
    uint16_t key = ReadEditorKey(kit);
    cmd = LookupCommand(kit.lineCommands, LineKeys(), key);
    if (cmd == CmdNone) {
      uint8_t ch = KeyChar(key);
      if (ch < 32 || ch == 127) continue;  // unbound control and special keys
      // Overwriting behind the last character has nothing to replace, so it lengthens the text and
      // meets the same maxLen check as inserting.
      if (insert || pos >= text.size()) {
        if (int(text.size()) >= maxLen) {
          RingBell(kit);
          continue;
        }
        text.insert(pos, 1, char(ch));
      } else {
        text[pos] = char(ch);
      }
      ++pos;
      continue;
    }
    // This break leaves the loop, while those inside the switch leave only the switch; Enter and
    // Escape therefore need the test after it.
    if (!IsLineCommand(cmd)) break;  // one of the program's exit commands
    switch (cmd) {
      case CmdEnter:
        break;
      case CmdQuit:
        escaped = true;
        break;
      case CmdLeft:
        if (pos > 0) --pos;
        break;
      case CmdRight:
        if (pos < text.size()) ++pos;
        break;
      // Skips blanks, then the word before them: in "ab cd  " the cursor goes from 7 to 5, then to
      // 3, the start of "cd".
      case CmdWordLeft:
        while (pos > 0 && Blank(text[pos - 1])) --pos;
        while (pos > 0 && !Blank(text[pos - 1])) --pos;
        break;
      case CmdWordRight:
        while (pos < text.size() && !Blank(text[pos])) ++pos;
        while (pos < text.size() && Blank(text[pos])) ++pos;
        break;
      case CmdLineStart:
        pos = 0;
        break;
      case CmdLineEnd:
        pos = text.size();
        break;
      case CmdBackspace:
        // pos steps back first, so the character before the cursor goes and the cursor takes its
        // place.
        if (pos > 0) text.erase(--pos, 1);
        break;
      case CmdDeleteChar:
        if (pos < text.size()) text.erase(pos, 1);
        break;
      case CmdInsertToggle:
        insert = !insert;
        break;
      case CmdDeleteLine:
        text.clear();
        pos = 0;
        break;
      // Removes what CmdWordRight would pass over: at 0 in "ab cd" it leaves "cd". On a blank,
      // just the blanks up to the next word go.
      case CmdDeleteWord: {
        size_t end = pos;
        while (end < text.size() && !Blank(text[end])) ++end;
        while (end < text.size() && Blank(text[end])) ++end;
        text.erase(pos, end - pos);
        break;
      }
      default:
        break;
    }
    if (cmd == CmdEnter || cmd == CmdQuit) break;
  }
  kit.LastEditCommand = cmd;
  f.offset = 0;
  // Leaves the start of a long text on screen. Drawing moves the cursor, so the saved state is
  // restored after it.
  DrawField(kit, f, text, 0);
  RestoreCursor(kit, saved);
}

bool AskYesNo(ScreenKit& kit, std::string_view prompt, int row, int col, uint8_t attr,
              char defaultLetter) {
  CursorState saved = SaveCursor(kit);
  uint8_t def = UpperChar(uint8_t(defaultLetter));
  std::string shown(prompt);
  shown += " [";
  shown += char(def);
  shown += "] ";
  WriteAt(kit, shown, row, col, attr);
  // The brackets, letter and spaces add 5 columns: "Quit?" at column 1 puts the answer at column
  // 11.
  int answerCol = col + int(shown.size());
  MoveCursorTo(kit, answerCol, row);
  ShowCursor(kit);
  uint8_t answer = 0;
  while (answer == 0) {
    uint16_t key = ReadEditorKey(kit);
    uint8_t ch = UpperChar(KeyChar(key));
    // Special keys carry character 0 and match nothing here, so the loop goes on. On Enter, a
    // default other than Y counts as N.
    if (ch == 'Y' || ch == 'N') answer = ch;
    else if (ch == 13) answer = def == 'Y' ? 'Y' : 'N';
  }
  WriteAt(kit, std::string(1, char(answer)), row, answerCol, attr);
  RestoreCursor(kit, saved);
  return answer == 'Y';
}

// Unlike AskYesNo, this does not draw the chosen character; a caller that wants it seen must write
// it.
uint8_t AskChoice(ScreenKit& kit, std::string_view prompt, int row, int col, uint8_t attr,
                  std::string_view allowed) {
  CursorState saved = SaveCursor(kit);
  std::string upperAllowed = UpperCase(allowed);
  WriteAt(kit, prompt, row, col, attr);
  MoveCursorTo(kit, col + int(prompt.size()), row);
  ShowCursor(kit);
  uint8_t ch = 0;
  while (true) {
    ch = UpperChar(KeyChar(ReadEditorKey(kit)));
    // The zero test keeps arrows and function keys from matching a zero byte in allowed. At least
    // one other character must be allowed for the wait to end.
    if (ch != 0 && upperAllowed.find(char(ch)) != std::string::npos) break;
  }
  RestoreCursor(kit, saved);
  return ch;
}

}  // namespace vor
