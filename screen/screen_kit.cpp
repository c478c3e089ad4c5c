// The cell screen: writing, frames, saved rectangles, cursor, window, waiting for keys.
#include "screen/screen_kit.h"

#include <algorithm>

namespace vor {
namespace {

// Holds the screen as cells in memory and changes only those; the terminal catches up when
// FlushScreen calls the back end, which Delay and the key waits do before anything else. Text and
// frames go through a clipped write, while saved rectangles are clipped as a whole first. Key
// reads share one input step that turns a lost terminal into an exception. The fullScreen and
// alternateActive flags tie drawing to whole-screen saves and restores, deciding whether the
// terminal shows cells or console lines.
bool OnScreen(int row, int col) {
  return row >= 1 && row <= ScreenRows && col >= 1 && col <= ScreenCols;
}

void Put(ScreenKit& kit, int row, int col, uint8_t ch, uint8_t attr) {
  if (OnScreen(row, col)) kit.cells[size_t(row - 1)][size_t(col - 1)] = Cell{ch, attr};
}

// Expects clipped coordinates, so a larger rectangle counts as the whole screen too. A bottom of
// 24 is accepted as well as 25.
bool IsWholeScreen(int left, int top, int right, int bottom) {
  return left == 1 && top == 1 && right == ScreenCols && bottom >= 24 && bottom <= ScreenRows;
}

// Clips a rectangle to the screen; false when nothing is left.
bool Clip(int& left, int& top, int& right, int& bottom) {
  // Changes the caller's variables in place. Columns 70 to 90 become 70 to 80, while 85 to 90
  // leave right below left and give false.
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, ScreenCols);
  bottom = std::min(bottom, ScreenRows);
  return left <= right && top <= bottom;
}

// The flag is tested twice: first so that a lost terminal is not read again, then because the read
// itself may have set it.
void Pump(ScreenKit& kit, int timeoutMs) {
  if (!kit.terminalGone) kit.backEnd.readInput(kit, timeoutMs);
  if (kit.terminalGone) throw TerminalGone(kit.goneReason);
}

// Positioned drawing means the terminal must show the cells from now on.
void EnterFullScreen(ScreenKit& kit) { kit.fullScreen = true; }

}  // namespace

// The same character typed with different keys gets one id, as the scan code is dropped: 0x1E01
// gives 0x0001. With a zero low byte, as in 0x4800, the high byte stays in place.
uint16_t KeyBindingId(uint16_t key) {
  return (key & 0xFF) ? uint16_t(key & 0xFF) : uint16_t(key & 0xFF00);
}

std::string RowText(const ScreenKit& kit, int row) { return TextAt(kit, row, 1, ScreenCols); }

// Columns off the screen are skipped, not padded, so the result can be shorter than len: 5
// characters from column 78 give 3.
std::string TextAt(const ScreenKit& kit, int row, int col, int len) {
  std::string s;
  for (int c = col; c < col + len; ++c)
    if (OnScreen(row, c)) s += char(kit.cells[size_t(row - 1)][size_t(c - 1)].ch);
  return s;
}

uint8_t AttrAt(const ScreenKit& kit, int row, int col) {
  return OnScreen(row, col) ? kit.cells[size_t(row - 1)][size_t(col - 1)].attr : 0;
}

uint8_t CharAt(const ScreenKit& kit, int row, int col) {
  return OnScreen(row, col) ? kit.cells[size_t(row - 1)][size_t(col - 1)].ch : 0;
}

// Text past the last column is dropped, not carried to the next row. Even a write that is clipped
// entirely switches to the cell screen.
void WriteAt(ScreenKit& kit, std::string_view text, int row, int col, uint8_t attr) {
  EnterFullScreen(kit);
  for (size_t i = 0; i < text.size(); ++i) Put(kit, row, col + int(i), uint8_t(text[i]), attr);
}

void WriteAtFlex(ScreenKit& kit, std::string_view text, int row, int col, uint8_t first,
                 uint8_t second) {
  EnterFullScreen(kit);
  bool useSecond = false;
  for (char c : text) {
    if (c == 1) {
      useSecond = !useSecond;
      continue;
    }
    Put(kit, row, col++, uint8_t(c), useSecond ? second : first);
  }
}

void DrawFrame(ScreenKit& kit, int left, int top, int right, int bottom, uint8_t frameAttr,
               uint8_t headerAttr, std::string_view header) {
  // A frame needs at least two columns and two rows, or its corners would fall on each other.
  if (right <= left || bottom <= top) return;
  EnterFullScreen(kit);
  for (int c = left + 1; c < right; ++c) {
    Put(kit, top, c, 0xCD, frameAttr);
    Put(kit, bottom, c, 0xCD, frameAttr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    Put(kit, r, left, 0xB3, frameAttr);
    Put(kit, r, right, 0xB3, frameAttr);
  }
  Put(kit, top, left, 0xD5, frameAttr);
  Put(kit, top, right, 0xB8, frameAttr);
  Put(kit, bottom, left, 0xD4, frameAttr);
  Put(kit, bottom, right, 0xBE, frameAttr);
  if (header.empty()) return;
  int width = right - left + 1;
  // Cutting before centring keeps the header off both corners. In a frame 10 wide, 5 characters
  // start at left + 2, and a header cut to 8 starts at left + 1.
  if (int(header.size()) > width - 2) header = header.substr(0, size_t(width - 2));
  int start = left + (width - int(header.size())) / 2;
  for (size_t i = 0; i < header.size(); ++i) Put(kit, top, start + int(i), uint8_t(header[i]), headerAttr);
}

// The buffer holds no coordinates, only the clipped cells, so a restore must name the same
// rectangle. The full 80 by 25 screen takes 4000 bytes.
bool SaveScreenRect(ScreenKit& kit, int left, int top, int right, int bottom, bool allocate,
                    std::vector<uint8_t>& buffer) {
  if (!Clip(left, top, right, bottom)) return false;
  size_t need = size_t(right - left + 1) * size_t(bottom - top + 1) * 2;
  if (allocate) buffer.resize(need);
  if (buffer.size() < need) return false;
  size_t k = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      const Cell& cell = kit.cells[size_t(r - 1)][size_t(c - 1)];
      buffer[k++] = cell.ch;
      buffer[k++] = cell.attr;
    }
  if (IsWholeScreen(left, top, right, bottom) && !kit.alternateActive) {
    // Console lines written so far must reach the terminal before it switches screens.
    FlushScreen(kit);
    // The switch is made only while the terminal still shows console lines. If cells are already
    // shown, or the back end has no alternate screen, alternateActive stays false and the later
    // restore draws the saved cells again.
    if (!kit.fullScreen && kit.backEnd.alternateScreen && kit.backEnd.alternateScreen(kit, true))
      kit.alternateActive = true;
    kit.fullScreen = true;
  }
  return true;
}

bool RestoreScreenRect(ScreenKit& kit, int left, int top, int right, int bottom,
                       const std::vector<uint8_t>& buffer) {
  if (!Clip(left, top, right, bottom)) return false;
  size_t need = size_t(right - left + 1) * size_t(bottom - top + 1) * 2;
  // Tested before any cell is written, so a short buffer leaves the screen as it was.
  if (buffer.size() < need) return false;
  size_t k = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      kit.cells[size_t(r - 1)][size_t(c - 1)] = Cell{buffer[k], buffer[k + 1]};
      k += 2;
    }
  if (IsWholeScreen(left, top, right, bottom) && kit.alternateActive) {
    // The terminal's own screen still shows what these cells held: just switch back.
    kit.alternateActive = false;
    // Back to console lines; the next positioned drawing sets the flag again.
    kit.fullScreen = false;
    if (kit.backEnd.alternateScreen) kit.backEnd.alternateScreen(kit, false);
  } else {
    EnterFullScreen(kit);
  }
  return true;
}

CursorState SaveCursor(const ScreenKit& kit) { return kit.cursor; }

// Shape and visibility come back with the position, which is clamped because callers can change a
// CursorState freely.
void RestoreCursor(ScreenKit& kit, const CursorState& saved) {
  kit.cursor = saved;
  kit.cursor.row = std::clamp(saved.row, 1, ScreenRows);
  kit.cursor.col = std::clamp(saved.col, 1, ScreenCols);
}

void HideCursor(ScreenKit& kit) { kit.cursor.visible = false; }

void ShowCursor(ScreenKit& kit) {
  kit.cursor.visible = true;
  kit.cursor.shape = CursorShape::Normal;
}

void FatCursor(ScreenKit& kit) {
  kit.cursor.visible = true;
  kit.cursor.shape = CursorShape::Fat;
}

// A rectangle wholly off the screen leaves both the window and the cursor unchanged.
void SetWindow(ScreenKit& kit, int left, int top, int right, int bottom) {
  if (!Clip(left, top, right, bottom)) return;
  kit.window = ScreenRect{left, top, right, bottom};
  kit.cursor.row = top;
  kit.cursor.col = left;
}

void ClearWindow(ScreenKit& kit) {
  EnterFullScreen(kit);
  const ScreenRect& w = kit.window;
  for (int r = w.top; r <= w.bottom; ++r)
    for (int c = w.left; c <= w.right; ++c) Put(kit, r, c, ' ', kit.TextAttr);
  kit.cursor.row = w.top;
  kit.cursor.col = w.left;
}

// Takes the column first, unlike WriteAt. Both count from 1, hence the - 1: column 1 of a window
// whose left is 10 is screen column 10.
void MoveCursorInWindow(ScreenKit& kit, int col, int row) {
  const ScreenRect& w = kit.window;
  if (col < 1 || row < 1 || col > w.Width() || row > w.Height()) return;
  kit.cursor.col = w.left + col - 1;
  kit.cursor.row = w.top + row - 1;
}

void MoveCursorTo(ScreenKit& kit, int col, int row) {
  kit.cursor.col = std::clamp(col, 1, ScreenCols);
  kit.cursor.row = std::clamp(row, 1, ScreenRows);
}

// The result can lie outside 1..Width(), since MoveCursorTo ignores the window.
int CursorColumn(const ScreenKit& kit) { return kit.cursor.col - kit.window.left + 1; }
int CursorRow(const ScreenKit& kit) { return kit.cursor.row - kit.window.top + 1; }

void HighVideo(ScreenKit& kit) { kit.TextAttr = uint8_t(kit.TextAttr | 0x08); }
void LowVideo(ScreenKit& kit) { kit.TextAttr = uint8_t(kit.TextAttr & ~0x08); }

void RingBell(ScreenKit& kit) {
  if (kit.backEnd.bell && !kit.terminalGone) kit.backEnd.bell(kit);
}

void FlushScreen(ScreenKit& kit) {
  if (kit.backEnd.flush && !kit.terminalGone) kit.backEnd.flush(kit);
}

void Delay(ScreenKit& kit, int ms) {
  FlushScreen(kit);
  if (ms > 0 && !kit.terminalGone && kit.backEnd.sleep) kit.backEnd.sleep(kit, ms);
}

// The key stays in the queue for ReadKeyWord to take.
bool KeyPressed(ScreenKit& kit) {
  FlushScreen(kit);
  Pump(kit, 0);
  return !kit.keyQueue.empty();
}

// The first look, without waiting, picks up input that has already arrived, so the timed wait is
// entered only with an empty queue. Once the terminal is gone this throws even if keys are still
// queued.
bool WaitForKey(ScreenKit& kit, int timeoutMs) {
  FlushScreen(kit);
  Pump(kit, 0);
  if (!kit.keyQueue.empty() || timeoutMs == 0) return !kit.keyQueue.empty();
  Pump(kit, timeoutMs);
  return !kit.keyQueue.empty();
}

// One read may bring no complete key, so the unlimited wait is repeated until the queue has one.
uint16_t ReadKeyWord(ScreenKit& kit) {
  FlushScreen(kit);
  Pump(kit, 0);
  while (kit.keyQueue.empty()) Pump(kit, -1);
  uint16_t key = kit.keyQueue.front();
  kit.keyQueue.pop_front();
  return key;
}

uint16_t ReadEditorKey(ScreenKit& kit) {
  return kit.KeyReaderHook ? kit.KeyReaderHook() : ReadKeyWord(kit);
}

void PushKeys(ScreenKit& kit, std::initializer_list<uint16_t> keys) {
  kit.keyQueue.insert(kit.keyQueue.end(), keys.begin(), keys.end());
}

void PushKeys(ScreenKit& kit, const std::vector<uint16_t>& keys) {
  kit.keyQueue.insert(kit.keyQueue.end(), keys.begin(), keys.end());
}

void PushText(ScreenKit& kit, std::string_view text) {
  for (char c : text) {
    uint8_t ch = uint8_t(c);
    // Only CR becomes Enter; LF goes through CharKey like other characters.
    kit.keyQueue.push_back(ch == 13 ? KeyEnter : ch == 27 ? KeyEscape : CharKey(ch));
  }
}

// Unlike the bell and the flush, this also runs after the terminal is gone, so its modes can still
// be put back.
void RestoreTerminal(ScreenKit& kit) {
  if (kit.backEnd.restore) kit.backEnd.restore(kit);
}

}  // namespace vor
