// ScreenKit: the 80 x 25 text screen and the keyboard, as both programs see them.
//
// The whole state lives in one ScreenKit: the cells (a CP437 character byte and an
// attribute byte each: background * 16 + foreground, 128 the blink bit), the cursor, the
// console window and TextAttr, the editors' key bindings and hooks, the back end and the
// clock. Operations are free functions taking the kit first. Rows and columns count from 1;
// writes outside the screen are clipped, never an error.
//
// Back ends: MakeTerminalScreen shows the cells on a real terminal (ANSI output, only
// changed cells sent, UTF-8 or CP437); MakeTestScreen keeps them in memory, takes keys
// from a script and runs on a FakeTime.
//
// Console and full screen: text written with ConsoleWrite/ConsoleWriteLine before any
// positioned drawing appears as ordinary terminal lines. The first positioned drawing
// (WriteAt, DrawFrame, ClearWindow, the editors ...) makes the terminal show the cell
// screen. SaveScreenRect of the whole screen (columns 1-80, rows 1-24 or 1-25) switches a
// local terminal to its alternate screen, and RestoreScreenRect of the whole screen back,
// so the terminal then shows what it did before, console lines included. Door lines have
// no alternate screen: there the saved cells are simply drawn again, as on the PC.
//
// Hang-up: when the terminal goes away (SIGHUP, SIGTERM, end of input, input error),
// KeyPressed, ReadKeyWord, WaitForKey and everything that reads keys throw TerminalGone,
// so every screen unwinds to the program's top level. Signals only set a flag; nothing is
// thrown from a signal handler. Delay returns early once the terminal is gone. Terminal
// modes are restored when the kit is destroyed, at exit(), and before an uncaught
// exception ends the program.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/clock.h"
#include "screen/keys.h"

namespace vor {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Inclusive rectangle, columns left..right and rows top..bottom, from 1.
struct ScreenRect {
  int left = 1, top = 1, right = ScreenCols, bottom = ScreenRows;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

enum class CursorShape : uint8_t { Normal, Fat };  // underline; block (insert mode)

struct CursorState {
  int row = 1, col = 1;  // absolute screen position
  CursorShape shape = CursorShape::Normal;
  bool visible = true;
};

// Thrown by every key read once the terminal has gone away.
struct TerminalGone : std::runtime_error {
  explicit TerminalGone(const std::string& why) : std::runtime_error(why) {}
};

// An editor's extra keys: key -> command code. A key with a character is stored (and
// matched) by its character alone, a key without one by its scan code (see KeyBindingId).
using KeyBindings = std::map<uint16_t, uint8_t>;
uint16_t KeyBindingId(uint16_t key);

struct ScreenKit;

// The back end: how the cells reach a screen and keys arrive. Built by the factories.
struct ScreenBackEnd {
  // Shows the cells and the cursor (only what changed since the last call).
  std::function<void(ScreenKit&)> flush;
  // Waits up to timeoutMs (0: only look; <0: without limit) for input and appends the
  // key words that arrived to kit.keyQueue. Sets kit.terminalGone on hang-up.
  std::function<void(ScreenKit&, int timeoutMs)> readInput;
  // Sleeps ms, returning early on hang-up.
  std::function<void(ScreenKit&, int ms)> sleep;
  // Console output before the cell screen is shown: text as ordinary terminal output.
  std::function<void(ScreenKit&, std::string_view)> consoleEcho;
  std::function<void(ScreenKit&)> bell;
  // Whole-screen save/restore: enter or leave the alternate screen; false where the
  // terminal has none (door lines).
  std::function<bool(ScreenKit&, bool enter)> alternateScreen;
  // Puts the terminal's modes back at once (see RestoreTerminal); may be empty.
  std::function<void(ScreenKit&)> restore;
  std::shared_ptr<void> state;  // the back end's own data; restores the terminal when freed
};

struct TestScreenState;

struct ScreenKit {
  std::array<std::array<Cell, ScreenCols>, ScreenRows> cells{};
  CursorState cursor;
  ScreenRect window;        // console window (SetWindow)
  uint8_t TextAttr = 0x07;  // console attribute

  // Editors (line editor, pick list, memo editor, AskYesNo, AskChoice) read keys through
  // this hook when it is set, else through ReadKeyWord. The program installs its WaitKey.
  std::function<uint16_t()> KeyReaderHook;
  KeyBindings lineCommands, pickCommands, memoCommands;  // extra keys (Add...Command)
  uint8_t LastEditCommand = 0;  // how the last ReadLine ended (screen/edit_commands.h)
  uint8_t LastPickCommand = 0;  // how the last PickFromList ended
  // Called by PickFromList with the highlighted item (from 1) when the list opens and
  // after every move.
  std::function<void(int item)> PickMovedHook;

  // Run-time state; programs leave these alone.
  std::deque<uint16_t> keyQueue;  // decoded keys not yet read
  bool fullScreen = false;        // the terminal shows the cells (else console lines)
  bool alternateActive = false;   // whole-screen save switched to the alternate screen
  bool terminalGone = false;
  std::string goneReason;
  Clock clock;
  ScreenBackEnd backEnd;
  std::shared_ptr<TestScreenState> test;  // set by MakeTestScreen only
};

// ---- Back ends -------------------------------------------------------------------------

struct TerminalOptions {
  bool doorMode = false;  // door line: CP437 bytes out, no alternate screen, SGR 1 brightness
  int inFd = 0, outFd = 1;
  // Auto: door mode, VORLAN_CHARSET, the locale and TERM decide (terminal_charset.h);
  // Ascii: frames in the terminal's line-drawing set, other glyphs as ASCII.
  enum class Charset { Auto, Utf8, Cp437, Ascii } charset = Charset::Auto;
  enum class Colours { Auto, On, Off } colours = Colours::Auto;      // Auto: from TERM
  bool alternateScreen = true;    // local only
  bool extendedKeys = true;       // ask the terminal for distinct Ctrl-Enter (local only)
  bool installSignalHandlers = true;  // SIGHUP/SIGTERM/SIGWINCH/SIGPIPE
  int escapeWaitMs = 25;          // a lone ESC is the Escape key after this long
  Clock clock;                    // empty: the system clock
};

// Puts the terminal in raw mode (no echo, no signals from keys, CR kept as CR). When
// inFd is not a terminal (a pipe) it is read as it is. Never fails for an unknown TERM.
ScreenKit MakeTerminalScreen(TerminalOptions options = {});

struct TestScreenOptions {
  std::shared_ptr<FakeTime> time;     // empty: a new FakeTime
  int64_t idleLimitMs = 3600 * 1000;  // fake time waited with no key left before TerminalGone
  bool alternateScreen = true;        // false: behave like a door line (no alternate screen)
};

// A screen in memory with scripted keys and fake time. ReadKeyWord with no key left
// throws TerminalGone ("end of input"), so a test's script ending ends the program.
ScreenKit MakeTestScreen(TestScreenOptions options = {});

struct TestScreenState {
  struct Scripted { uint16_t key; int64_t dueMs; };  // due on the FakeTime's monotonic count
  std::shared_ptr<FakeTime> time;
  std::deque<Scripted> script;
  int64_t idleLimitMs = 0;
  int64_t idleMs = 0;            // fake time waited since the last key
  int64_t idlePolls = 0;         // KeyPressed misses in a row
  int bells = 0;
  int flushes = 0;
  std::string console;           // console output echoed while no cell screen was shown
  std::vector<bool> alternateSwitches;  // history of alternate-screen switches (true: enter)
  // Called whenever the program is about to wait with no key due; may push keys.
  std::function<void(ScreenKit&)> onWait;
};

// Queues keys behind those already waiting. Works on both back ends (on a terminal it is
// like typing ahead).
void PushKeys(ScreenKit& kit, std::initializer_list<uint16_t> keys);
void PushKeys(ScreenKit& kit, const std::vector<uint16_t>& keys);
// Test screen: queues every character of a CP437 text as its key word.
void PushText(ScreenKit& kit, std::string_view text);
// Test screen: the key becomes available after ms more of fake time.
void PushKeyAfter(ScreenKit& kit, int ms, uint16_t key);
// The FakeTime of a test screen (nullptr for a terminal).
FakeTime* TestTime(ScreenKit& kit);

// Reading the cells (for tests and the programs' own checks).
std::string RowText(const ScreenKit& kit, int row);  // the 80 CP437 characters of a row
std::string TextAt(const ScreenKit& kit, int row, int col, int len);
uint8_t AttrAt(const ScreenKit& kit, int row, int col);
uint8_t CharAt(const ScreenKit& kit, int row, int col);

// ---- Writing ---------------------------------------------------------------------------

// Writes the text at (row, col) in attr; the cursor does not move.
void WriteAt(ScreenKit& kit, std::string_view text, int row, int col, uint8_t attr);

// Like WriteAt, starting in `first`; each character code 1 switches between the two
// attributes and takes no column.
void WriteAtFlex(ScreenKit& kit, std::string_view text, int row, int col, uint8_t first,
                 uint8_t second);
inline void WriteAtFlex(ScreenKit& kit, std::string_view text, int row, int col,
                        std::pair<uint8_t, uint8_t> attrs) {
  WriteAtFlex(kit, text, row, col, attrs.first, attrs.second);
}

// Single-line sides, double-line top and bottom: ╒═╕ │ │ ╘═╛ in frameAttr; the header, if
// any, centred on the top line (starting at left + (width - length) div 2) in headerAttr,
// cut to width - 2. The inside is not touched.
void DrawFrame(ScreenKit& kit, int left, int top, int right, int bottom, uint8_t frameAttr,
               uint8_t headerAttr, std::string_view header);

// Copies the rectangle's cells (character, attribute pairs, row by row) into buffer.
// allocate: the buffer is sized to fit; otherwise it must already hold width * height * 2
// bytes, else nothing is copied and false returned. Whole screen: see the top of the file.
bool SaveScreenRect(ScreenKit& kit, int left, int top, int right, int bottom, bool allocate,
                    std::vector<uint8_t>& buffer);
// Copies the cells back; false (nothing changed) when the buffer is too small.
bool RestoreScreenRect(ScreenKit& kit, int left, int top, int right, int bottom,
                       const std::vector<uint8_t>& buffer);

// ---- Cursor ----------------------------------------------------------------------------

CursorState SaveCursor(const ScreenKit& kit);
void RestoreCursor(ScreenKit& kit, const CursorState& saved);
void HideCursor(ScreenKit& kit);
void ShowCursor(ScreenKit& kit);  // visible, normal (underline) shape
void FatCursor(ScreenKit& kit);   // visible, block shape

// ---- Console window --------------------------------------------------------------------

// Sets the console window (clipped to the screen); the cursor goes to its top left.
void SetWindow(ScreenKit& kit, int left, int top, int right, int bottom);
// Blanks the window in TextAttr; the cursor goes to its top left.
void ClearWindow(ScreenKit& kit);
// Cursor to (column, row) counted inside the window; ignored outside it.
void MoveCursorInWindow(ScreenKit& kit, int col, int row);
// Cursor to the absolute screen position (column, row).
void MoveCursorTo(ScreenKit& kit, int col, int row);
int CursorColumn(const ScreenKit& kit);  // inside the window, from 1
int CursorRow(const ScreenKit& kit);     // inside the window, from 1

// Writes at the cursor in TextAttr, advancing it: CR returns to the window's left side, LF
// goes down a row, BEL rings, BS steps back; a line past the window's right side goes on
// in the next row and a row past its bottom scrolls the window up. Before the cell screen
// is shown the text also appears as ordinary terminal output.
void ConsoleWrite(ScreenKit& kit, std::string_view text);
void ConsoleWriteLine(ScreenKit& kit, std::string_view text);  // text, CR, LF

void HighVideo(ScreenKit& kit);  // TextAttr |= 8
void LowVideo(ScreenKit& kit);   // TextAttr &= ~8
void RingBell(ScreenKit& kit);

// ---- Time and keys ---------------------------------------------------------------------

// Shows the screen, then waits ms (no real time on a test screen).
void Delay(ScreenKit& kit, int ms);
// Sends what changed to the terminal. The waits below do it themselves.
void FlushScreen(ScreenKit& kit);
// True when a key is waiting. Throws TerminalGone.
bool KeyPressed(ScreenKit& kit);
// Waits up to timeoutMs (<0: without limit) for a key; true when one is waiting. Blocks
// in the kernel, so an idle program costs nothing. Throws TerminalGone.
bool WaitForKey(ScreenKit& kit, int timeoutMs);
// Takes the next key word, waiting without limit. Throws TerminalGone.
uint16_t ReadKeyWord(ScreenKit& kit);
// The editors' key source: KeyReaderHook if set, else ReadKeyWord.
uint16_t ReadEditorKey(ScreenKit& kit);

// True once SIGHUP or SIGTERM arrived (for loops outside the kit that wait long).
bool HangupSignalled();

// Puts the terminal back now, as destroying the kit would: the closing sequences (leave
// the alternate screen, auto-wrap and cursor on, key reports off) and the saved modes.
// Nothing is drawn through the kit afterwards. For a program that still has something to
// say on standard error.
void RestoreTerminal(ScreenKit& kit);

}  // namespace vor
