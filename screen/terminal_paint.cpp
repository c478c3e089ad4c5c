// The terminal back end's painting half (see terminal_state.h): the cells as ECMA-48
// cursor addressing and SGR, only what changed since the last flush.
#include <algorithm>
#include <string>
#include <vector>

#include "screen/cp437.h"
#include "screen/terminal_state.h"

namespace vor::terminal_detail {

namespace {

// Lines of at most width characters, broken between words (a word longer than the line
// is cut).
std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (int(word.size()) > width) {
      if (!line.empty()) lines.push_back(std::move(line)), line.clear();
      lines.push_back(word.substr(0, std::size_t(width)));
      word.erase(0, std::size_t(width));
    }
    if (!line.empty() && int(line.size() + 1 + word.size()) > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// PC colour numbers (blue 1, green 2, cyan 3, red 4 ...) to SGR colour offsets.
constexpr int kSgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void TerminalState::Cup(int row, int col) {
  if (row == curRow && col == curCol) return;
  if (row == curRow && col > curCol && curCol > 0 && col - curCol <= 4) {
    out += "\x1b[" + std::to_string(col - curCol) + "C";  // shorter than a full move
  } else if (col == 1) {
    out += "\x1b[" + std::to_string(row) + "H";
  } else {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  }
  curRow = row;
  curCol = col;
}

void TerminalState::Sgr(uint8_t attr) {
  if (attr == curAttr) return;
  curAttr = attr;
  consoleAttr = -1;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  bool blink = attr & 0x80;
  out += "\x1b[0";
  if (colour) {
    if (fg >= 8) {
      out += brightBold ? ";1;3" : ";9";
    } else {
      out += ";3";
    }
    out += char('0' + kSgrColour[fg & 7]);
    out += ";4";
    out += char('0' + kSgrColour[bg]);
  } else {
    // Monochrome: light backgrounds show reversed, blue-on-black underlined (as on a
    // monochrome PC screen), bright foreground bold.
    if (fg >= 8) out += ";1";
    if (bg != 0) out += ";7";
    else if ((fg & 7) == 1) out += ";4";
    else if ((fg & 7) == 0) out += ";8";
  }
  if (blink) out += ";5";
  out += 'm';
}

void TerminalState::Glyph(uint8_t ch) {
  switch (glyphs) {
    case GlyphMode::Utf8: AppendUtf8(out, Cp437ToUnicode(ch)); break;
    case GlyphMode::Cp437: out += char(Cp437PrintableSubstitute(ch)); break;
    case GlyphMode::Ascii: AppendAsciiGlyph(out, ch, acs, inAlternate); break;
  }
}

void TerminalState::ClearTerminal() {
  out += "\x1b[0m\x1b[H\x1b[2J";
  curRow = curCol = 1;
  curAttr = -1;
  consoleAttr = 0x07;
}

// First drawing on the terminal's own screen: push what it shows into the scrollback
// (locally) and clear it, with automatic margins off so the last column never scrolls.
void TerminalState::StartPainting() {
  if (!altOn && !opt.doorMode && !everFullScreen) {
    out += "\x1b[0m";
    for (int i = 0; i < rows; ++i) out += "\r\n";
  }
  everFullScreen = true;
  out += "\x1b[?7l";
  ClearTerminal();
  painted = true;
  // A cleared terminal shows blanks in its own colours; send every cell once.
  for (auto& row : sent) row.fill(Cell{0, 0});
}

// The message wraps at the terminal's width, so its "(now W x H)" is always seen.
void TerminalState::ShowSmallMessage() {
  EndAlternateCharset();
  ClearTerminal();
  // The size stays on one line: its blanks are held together until the lines are made.
  const std::string msg = "Please make the terminal at least 80 columns by 24 rows (now\x01" +
                          std::to_string(cols) + "\x01x\x01" + std::to_string(rows) + ").";
  for (std::string line : WrapWords(msg, std::max(cols - 1, 1))) {
    if (curRow > std::max(rows, 1)) break;
    std::replace(line.begin(), line.end(), '\x01', ' ');
    out += line;
    out += "\r\n";
    ++curRow;
  }
  curRow = curCol = -1;
  smallShown = true;
  painted = false;
}

void TerminalState::Flush(ScreenKit& kit) {
  if (gone) return;
  if (gResized) {
    gResized = 0;
    int oldRows = rows, oldCols = cols;
    QuerySize();
    if (rows != oldRows || cols != oldCols) painted = smallShown = false;
  }
  if (!kit.fullScreen) {
    WriteOut();
    return;
  }
  if (cols < ScreenCols || rows < 24) {
    if (!smallShown) ShowSmallMessage();
    WriteOut();
    return;
  }
  smallShown = false;
  if (!painted) StartPainting();
  lastCursor = kit.cursor;
  const int shownRows = std::min(rows, ScreenRows);
  bool hid = false;
  for (int r = 0; r < shownRows; ++r) {
    auto& now = kit.cells[size_t(r)];
    auto& was = sent[size_t(r)];
    if (now == was) continue;
    int c = 0;
    while (c < ScreenCols) {
      if (now[size_t(c)] == was[size_t(c)]) {
        ++c;
        continue;
      }
      if (!hid && cursorShown != 0) {
        out += "\x1b[?25l";  // no cursor flicker while cells are sent
        cursorShown = 0;
        hid = true;
      }
      // A run of changed cells; gaps of a few unchanged cells are cheaper to resend
      // than to jump over.
      int end = c;
      int gap = 0;
      for (int k = c; k < ScreenCols; ++k) {
        if (now[size_t(k)] == was[size_t(k)]) {
          if (++gap > 4) break;
        } else {
          gap = 0;
          end = k + 1;
        }
      }
      Cup(r + 1, c + 1);
      for (int k = c; k < end; ++k) {
        Sgr(now[size_t(k)].attr);
        Glyph(now[size_t(k)].ch);
        was[size_t(k)] = now[size_t(k)];
      }
      curCol = end + 1;
      if (curCol > ScreenCols) curCol = -1;  // a terminal may hold the cursor at the margin
      c = end;
    }
  }
  const CursorState& cur = kit.cursor;
  if (cur.visible && cur.row <= shownRows) {
    Cup(cur.row, cur.col);
    if (!opt.doorMode) {
      int shape = cur.shape == CursorShape::Fat ? 1 : 3;  // blinking block / underline
      if (shape != shapeSent) {
        out += "\x1b[" + std::to_string(shape) + " q";
        shapeSent = shape;
      }
    }
    if (cursorShown != 1) {
      out += "\x1b[?25h";
      cursorShown = 1;
    }
  } else if (cursorShown != 0) {
    out += "\x1b[?25l";
    cursorShown = 0;
  }
  WriteOut();
}

bool TerminalState::Alternate(ScreenKit& kit, bool enter) {
  if (!alternate || gone) return false;
  // The line-drawing set is switched off on either screen before the other is shown.
  EndAlternateCharset();
  if (enter) {
    WriteOut();
    out += "\x1b[?1049h";
    altOn = true;
    painted = false;
    everFullScreen = true;
  } else {
    out += "\x1b[0m\x1b[?1049l\x1b[?7h\x1b[?25h";
    altOn = false;
    painted = false;
    cursorShown = 1;
    curRow = curCol = curAttr = -1;
    consoleAttr = 0x07;
  }
  WriteOut();
  (void)kit;
  return true;
}

// Console lines in their attribute: text in anything but the ordinary 0x07 carries its
// SGR, and the attribute ends before the line end, so the shell's lines stay plain.
void TerminalState::ConsoleEcho(std::string_view text, uint8_t attr) {
  for (char c : text) {
    uint8_t ch = uint8_t(c);
    if (ch == '\r' || ch == '\n' || ch == '\a' || ch == '\b') {
      if (consoleAttr != 0x07) {
        out += "\x1b[0m";
        consoleAttr = 0x07;
        curAttr = -1;
      }
      out += c;
      continue;
    }
    if (attr != consoleAttr) {
      if (attr == 0x07) {
        out += "\x1b[0m";
        curAttr = -1;
      } else {
        Sgr(attr);
      }
      consoleAttr = attr;
    }
    Glyph(ch);
  }
}

void TerminalState::EndAlternateCharset() {
  if (!inAlternate) return;
  out += acs.exit;
  inAlternate = false;
}

}  // namespace vor::terminal_detail
