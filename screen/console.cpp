// Console output: text at the cursor in TextAttr, wrapping and scrolling in the window.
#include <algorithm>

#include "screen/screen_kit.h"

namespace vor {
namespace {

void ScrollWindowUp(ScreenKit& kit) {
  const ScreenRect& w = kit.window;
  for (int r = w.top; r < w.bottom; ++r)
    for (int c = w.left; c <= w.right; ++c)
      kit.cells[size_t(r - 1)][size_t(c - 1)] = kit.cells[size_t(r)][size_t(c - 1)];
  for (int c = w.left; c <= w.right; ++c)
    kit.cells[size_t(w.bottom - 1)][size_t(c - 1)] = Cell{' ', kit.TextAttr};
}

void LineFeed(ScreenKit& kit) {
  if (kit.cursor.row == kit.window.bottom) {
    ScrollWindowUp(kit);
  } else if (kit.cursor.row < ScreenRows) {
    ++kit.cursor.row;
  }
}

}  // namespace

void ConsoleWrite(ScreenKit& kit, std::string_view text) {
  // Before the cell screen is shown the terminal sees these as ordinary output lines.
  if (!kit.fullScreen && kit.backEnd.consoleEcho && !kit.terminalGone)
    kit.backEnd.consoleEcho(kit, text);
  const ScreenRect& w = kit.window;
  for (char c : text) {
    CursorState& cur = kit.cursor;
    bool inWindow = cur.col >= w.left && cur.col <= w.right;
    int rightEdge = inWindow ? w.right : ScreenCols;
    switch (c) {
      case '\r':
        cur.col = w.left;
        break;
      case '\n':
        LineFeed(kit);
        break;
      case '\a':
        if (kit.fullScreen) RingBell(kit);  // the echo above already rang it
        break;
      case '\b':
        if (cur.col > w.left) --cur.col;
        break;
      default:
        kit.cells[size_t(cur.row - 1)][size_t(cur.col - 1)] = Cell{uint8_t(c), kit.TextAttr};
        if (++cur.col > rightEdge) {
          cur.col = w.left;
          LineFeed(kit);
        }
        break;
    }
  }
}

void ConsoleWriteLine(ScreenKit& kit, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ConsoleWrite(kit, line);
}

}  // namespace vor
