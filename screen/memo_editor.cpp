// The memo editor.
//
// The text is held as lines while editing; the buffer limit counts each line end as the
// two bytes CR LF it takes in the buffer, and the end mark as one.
#include "screen/memo_editor.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vor {
namespace {

const KeyBindings& MemoKeys() {
  static const KeyBindings keys = [] {
    KeyBindings k;
    auto bind = [&k](uint16_t key, uint8_t cmd) { k[KeyBindingId(key)] = cmd; };
    bind(KeyEnter, CmdEnter);
    bind(KeyEscape, CmdQuit);
    bind(KeyLeft, CmdLeft);
    bind(CtrlKey('S'), CmdLeft);
    bind(KeyRight, CmdRight);
    bind(CtrlKey('D'), CmdRight);
    bind(KeyUp, CmdUp);
    bind(CtrlKey('E'), CmdUp);
    bind(KeyDown, CmdDown);
    bind(CtrlKey('X'), CmdDown);
    bind(KeyCtrlLeft, CmdWordLeft);
    bind(CtrlKey('A'), CmdWordLeft);
    bind(KeyCtrlRight, CmdWordRight);
    bind(CtrlKey('F'), CmdWordRight);
    bind(KeyHome, CmdLineStart);
    bind(KeyEnd, CmdLineEnd);
    bind(KeyPgUp, CmdPageUp);
    bind(KeyPgDn, CmdPageDown);
    bind(KeyCtrlHome, CmdTextStart);
    bind(KeyCtrlPgUp, CmdTextStart);
    bind(KeyCtrlEnd, CmdTextEnd);
    bind(KeyCtrlPgDn, CmdTextEnd);
    bind(KeyBackspace, CmdBackspace);
    bind(KeyDel, CmdDeleteChar);
    bind(CtrlKey('G'), CmdDeleteChar);
    bind(KeyIns, CmdInsertToggle);
    bind(CtrlKey('V'), CmdInsertToggle);
    bind(CtrlKey('Y'), CmdDeleteLine);
    bind(CtrlKey('T'), CmdDeleteWord);
    bind(KeyTab, CmdTab);
    return k;
  }();
  return keys;
}

bool IsMemoCommand(uint8_t cmd) {
  return (cmd >= CmdEnter && cmd <= CmdTab) || (cmd >= CmdUp && cmd <= CmdDeleteWord);
}

bool Blank(char c) { return c == ' '; }

struct Memo {
  MemoSettings set;
  size_t capacity;            // buffer size: text, line ends and the end mark must fit
  std::vector<std::string> lines{std::string()};
  size_t row = 0, col = 0;    // cursor: line and character
  size_t wantCol = 0;         // column kept while moving up and down
  size_t top = 0, left = 0;   // first line and column shown (left: set on each draw)
  bool insert = true;
  ScreenKit* kit = nullptr;

  size_t Bytes() const {
    size_t n = lines.size() * 2 - 1;  // the line ends and the end mark
    for (auto& l : lines) n += l.size();
    return n;
  }
  bool Room(size_t more) const { return Bytes() + more <= capacity; }
  std::string& Line() { return lines[row]; }

  static std::string IndentOf(const std::string& s) {
    size_t n = 0;
    while (n < s.size() && Blank(s[n])) ++n;
    return s.substr(0, n);
  }

  void Refuse() { RingBell(*kit); }

  void Load(std::span<const char> buf) {
    lines.assign(1, std::string());
    size_t end = 0;
    while (end < buf.size() && buf[end] != MemoEndMark) ++end;
    if (end >= buf.size()) return;  // no end mark: an empty text
    // CR LF separates lines; a lone CR or LF (from a read-in file) counts as one too.
    // Stored again as CR LF, such a text grows by a byte per lone line end: what would
    // no longer fit the buffer is cut off, so the rest of the text is kept, never lost.
    size_t bytes = 1;  // the end mark
    for (size_t i = 0; i < end; ++i) {
      char c = buf[i];
      if (c == '\r' || c == '\n') {
        if (bytes + 2 > buf.size()) break;
        if (c == '\r' && i + 1 < end && buf[i + 1] == '\n') ++i;
        lines.emplace_back();
        bytes += 2;
      } else {
        if (bytes + 1 > buf.size()) break;
        lines.back() += c;
        bytes += 1;
      }
    }
  }

  void Store(std::span<char> buf) const {
    size_t k = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) {
        buf[k++] = '\r';
        buf[k++] = '\n';
      }
      for (char c : lines[i]) buf[k++] = c;
    }
    buf[k] = MemoEndMark;
  }

  // Carries words past the right margin over to new lines, from line r on.
  // False (and nothing changed) when the new lines or their bytes do not fit.
  bool Wrap(size_t r) {
    std::vector<std::string> saved = lines;
    size_t savedRow = row, savedCol = col;
    const size_t margin = size_t(std::max(set.rightMargin, 1));
    while (lines[r].size() > margin) {
      std::string& l = lines[r];
      std::string indent = set.autoIndent ? IndentOf(l) : std::string();
      if (indent.size() >= margin) indent.clear();
      size_t brk = std::string::npos;
      for (size_t i = std::min(margin, l.size() - 1); i > indent.size(); --i)
        if (Blank(l[i])) {
          brk = i;
          break;
        }
      size_t tailStart = brk == std::string::npos ? margin : brk + 1;
      size_t headEnd = brk == std::string::npos ? margin : brk;
      std::string tail = indent + l.substr(tailStart);
      std::string head = l.substr(0, headEnd);
      if (int(lines.size()) >= set.maxLines) break;
      lines[r] = head;
      lines.insert(lines.begin() + long(r) + 1, tail);
      if (row == r && col >= tailStart) {
        row = r + 1;
        col = col - tailStart + indent.size();
      } else if (row == r && col > head.size()) {
        col = head.size();
      } else if (row > r) {
        ++row;
      }
      ++r;
    }
    if (lines[r].size() > margin || Bytes() > capacity) {
      lines = saved;
      row = savedRow;
      col = savedCol;
      return false;
    }
    return true;
  }

  void Type(char c) {
    std::vector<std::string> saved = lines;
    size_t savedCol = col;
    std::string& l = Line();
    if (insert || col >= l.size()) {
      if (!Room(1)) return Refuse();
      l.insert(col, 1, c);
    } else {
      l[col] = c;
    }
    ++col;
    if (set.wordWrap && int(Line().size()) > set.rightMargin && !Wrap(row)) {
      lines = saved;
      col = savedCol;
      Refuse();
    }
  }

  void NewLine() {
    std::string indent = set.autoIndent ? IndentOf(Line()) : std::string();
    if (indent.size() > col) indent.resize(col);
    if (int(lines.size()) >= set.maxLines || !Room(2 + indent.size())) return Refuse();
    std::string tail = indent + Line().substr(col);
    Line().resize(col);
    lines.insert(lines.begin() + long(row) + 1, tail);
    ++row;
    col = indent.size();
  }

  void Tab() {
    size_t tab = size_t(std::max(set.tabSize, 1));
    size_t stop = (col / tab + 1) * tab;
    std::string& l = Line();
    if (insert) {
      size_t n = stop - col;
      if (!Room(n)) return Refuse();
      l.insert(col, n, ' ');
    } else if (stop > l.size()) {
      if (!Room(stop - l.size())) return Refuse();
      l.resize(stop, ' ');
    }
    col = stop;
  }

  void Backspace() {
    if (col > 0) {
      Line().erase(--col, 1);
    } else if (row > 0) {
      col = lines[row - 1].size();
      lines[row - 1] += Line();
      lines.erase(lines.begin() + long(row));
      --row;
    }
  }

  void DeleteChar() {
    if (col < Line().size()) {
      Line().erase(col, 1);
    } else if (row + 1 < lines.size()) {
      Line() += lines[row + 1];
      lines.erase(lines.begin() + long(row) + 1);
    }
  }

  void WordLeft() {
    if (col == 0) {
      if (row == 0) return;
      --row;
      col = Line().size();
      return;
    }
    const std::string& l = Line();
    while (col > 0 && Blank(l[col - 1])) --col;
    while (col > 0 && !Blank(l[col - 1])) --col;
  }

  void WordRight() {
    const std::string& l = Line();
    if (col >= l.size()) {
      if (row + 1 < lines.size()) {
        ++row;
        col = 0;
      }
      return;
    }
    while (col < l.size() && !Blank(l[col])) ++col;
    while (col < l.size() && Blank(l[col])) ++col;
  }

  void DeleteWord() {
    std::string& l = Line();
    if (col >= l.size()) return DeleteChar();
    size_t end = col;
    while (end < l.size() && !Blank(l[end])) ++end;
    while (end < l.size() && Blank(l[end])) ++end;
    if (end == col) ++end;
    l.erase(col, end - col);
  }

  void DeleteLine() {
    if (lines.size() > 1) {
      lines.erase(lines.begin() + long(row));
      if (row >= lines.size()) row = lines.size() - 1;
    } else {
      lines[0].clear();
    }
    col = 0;
  }

  void Draw() {
    const ScreenRect& w = set.window;
    const size_t height = size_t(w.Height()), width = size_t(w.Width());
    if (row < top) top = row;
    if (row >= top + height) top = row - height + 1;
    // The view follows the cursor afresh on every draw: lines start at their first column
    // whenever the cursor fits. A cursor just behind a line that fills the window (a line
    // of the full margin) stands in the spare column right of it, when the screen has one
    // short of its edge, rather than scrolling the whole text by one.
    const bool spare = w.right + 1 < ScreenCols;
    if (col < width || (col == width && spare)) left = 0;
    else left = col - width + 1;
    for (size_t r = 0; r < height; ++r) {
      size_t li = top + r;
      for (size_t c = 0; c < width; ++c) {
        size_t ci = left + c;
        uint8_t ch = ' ';
        if (li < lines.size() && ci < lines[li].size()) ch = uint8_t(lines[li][ci]);
        bool ctrl = ch < 32;
        WriteAt(*kit, std::string(1, char(ctrl ? ch + 64 : ch)), w.top + int(r), w.left + int(c),
                ctrl ? set.ctrlAttr : set.textAttr);
      }
    }
    MoveCursorTo(*kit, w.left + int(col - left), w.top + int(row - top));
    if (insert) FatCursor(*kit);
    else ShowCursor(*kit);
  }

  // Runs one editing command; false when it ends the editor.
  bool Do(uint8_t cmd) {
    const size_t page = size_t(std::max(set.window.Height(), 1));
    bool vertical = false;
    bool edits = cmd == CmdEnter || cmd == CmdBackspace || cmd == CmdDeleteChar ||
                 cmd == CmdDeleteLine || cmd == CmdDeleteWord || (cmd == CmdTab && insert);
    if (edits && set.readOnly) return true;
    switch (cmd) {
      case CmdQuit: return false;
      case CmdEnter: NewLine(); break;
      case CmdLeft:
        if (col > 0) --col;
        else if (row > 0) col = lines[--row].size();
        break;
      case CmdRight:
        if (col < Line().size()) ++col;
        else if (row + 1 < lines.size()) {
          ++row;
          col = 0;
        }
        break;
      case CmdUp:
        if (row > 0) --row;
        vertical = true;
        break;
      case CmdDown:
        if (row + 1 < lines.size()) ++row;
        vertical = true;
        break;
      case CmdPageUp:
        row = row > page ? row - page : 0;
        top = top > page ? top - page : 0;
        vertical = true;
        break;
      case CmdPageDown:
        row = std::min(lines.size() - 1, row + page);
        top += page;
        if (top > row) top = row;
        vertical = true;
        break;
      case CmdWordLeft: WordLeft(); break;
      case CmdWordRight: WordRight(); break;
      case CmdLineStart: col = 0; break;
      case CmdLineEnd: col = Line().size(); break;
      case CmdTextStart: row = col = 0; break;
      case CmdTextEnd:
        row = lines.size() - 1;
        col = Line().size();
        break;
      case CmdBackspace: Backspace(); break;
      case CmdDeleteChar: DeleteChar(); break;
      case CmdInsertToggle: insert = !insert; break;
      case CmdDeleteLine: DeleteLine(); break;
      case CmdDeleteWord: DeleteWord(); break;
      case CmdTab:
        if (!set.readOnly) Tab();
        break;
      default: break;
    }
    if (vertical) col = std::min(wantCol, Line().size());
    else wantCol = col;
    return true;
  }
};

}  // namespace

uint8_t EditMemo(ScreenKit& kit, const MemoSettings& settings, std::span<char> buffer) {
  if (buffer.empty()) return CmdQuit;
  Memo m;
  m.set = settings;
  if (m.set.window.Width() < 1 || m.set.window.Height() < 1) m.set.window = MemoSettings{}.window;
  m.capacity = buffer.size();
  m.insert = settings.insertMode;
  m.kit = &kit;
  m.Load(buffer);
  if (settings.startAtEnd) m.Do(CmdTextEnd);
  CursorState saved = SaveCursor(kit);
  uint8_t result = CmdQuit;
  while (true) {
    m.Draw();
    uint16_t key = ReadEditorKey(kit);
    uint8_t cmd = LookupCommand(kit.memoCommands, MemoKeys(), key);
    if (cmd == CmdNone) {
      uint8_t ch = KeyChar(key);
      if (ch >= 32 && ch != 127 && !settings.readOnly) m.Type(char(ch));
      continue;
    }
    if (!IsMemoCommand(cmd)) {
      result = cmd;
      break;
    }
    if (!m.Do(cmd)) {
      result = CmdQuit;
      break;
    }
  }
  m.Store(buffer);
  RestoreCursor(kit, saved);
  return result;
}

}  // namespace vor
