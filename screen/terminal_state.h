// The terminal back end's state, shared by its two halves: terminal_backend.cpp (the
// terminal's modes, signals, input, writing, the end) and terminal_paint.cpp (cells to
// ANSI: cursor moves, SGR, glyphs, the too-small message, console lines). Only these two
// files include it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen_kit.h"
#include "screen/terminal_charset.h"

namespace vor::terminal_detail {

// Signal state: handlers only set these and poke the wake pipe (async-signal-safe).
extern volatile sig_atomic_t gHangup;
extern volatile sig_atomic_t gResized;

struct TerminalState {
  TerminalOptions opt;
  GlyphMode glyphs = GlyphMode::Cp437;  // how the cells' bytes go out (terminal_charset.h)
  AlternateCharset acs;                 // the line-drawing set, for GlyphMode::Ascii
  bool inAlternate = false;             // the terminal is switched to that set now
  bool utf8In = false, colour = true, brightBold = false, alternate = false;
  bool extendedKeysSent = false;
  bool isTty = false, rawSet = false;
  termios saved{};
  struct sigaction oldHup {}, oldTerm {}, oldWinch {}, oldPipe {};
  bool handlersSet = false;

  std::string out;  // bytes waiting to be written
  std::array<std::array<Cell, ScreenCols>, ScreenRows> sent{};
  bool painted = false;       // the terminal shows `sent`
  bool smallShown = false;    // the terminal shows the too-small message instead
  bool altOn = false;
  int rows = ScreenRows, cols = ScreenCols;
  int curRow = -1, curCol = -1;  // terminal cursor; -1: unknown
  int curAttr = -1;
  int consoleAttr = 0x07;        // attribute console text is in; -1 unknown
  int cursorShown = -1;          // -1 unknown, 0 hidden, 1 shown
  int shapeSent = -1;
  CursorState lastCursor;
  bool everFullScreen = false;

  std::string in;     // input bytes not yet decoded
  int64_t lastInputMs = 0;
  // The last byte decoded was a CR that ended the input, which came at crMs: an LF or NUL
  // arriving within the Escape wait after it is the rest of that Enter.
  bool crPending = false;
  int64_t crMs = 0;
  // gone: the program stops drawing (hang-up, SIGTERM, end of input, a failed write);
  // outputDead: a write to the terminal actually failed, so not even the closing
  // sequences can reach it.
  bool gone = false;
  bool outputDead = false;
  bool restored = false;

  ~TerminalState() { Restore(); }

  int64_t Now() const { return opt.clock.monotonicMs(); }

  void QuerySize();
  // Writes `out` completely. A dead terminal (EIO, EPIPE) or a hang-up ends the writing.
  void WriteOut();
  // Writes `out` for the closing sequences: only while the terminal takes it within
  // limitMs, so a line that no longer drains never holds the program up. A failed write
  // marks the output dead.
  void WriteBounded(int limitMs);
  void Cup(int row, int col);
  void Sgr(uint8_t attr);
  void Glyph(uint8_t ch);
  void ClearTerminal();
  // First drawing on the terminal's own screen: push what it shows into the scrollback
  // (locally) and clear it, with automatic margins off so the last column never scrolls.
  void StartPainting();
  void ShowSmallMessage();
  void Flush(ScreenKit& kit);
  bool Alternate(ScreenKit& kit, bool enter);
  // Console lines in their attribute: text in anything but the ordinary 0x07 carries its
  // SGR, and the attribute ends before the line end, so the shell's lines stay plain.
  void ConsoleEcho(std::string_view text, uint8_t attr);
  void NoteGone(ScreenKit& kit, const char* why);
  // Decodes buffered input; a pending escape sequence older than the Escape wait is taken
  // as typed keys.
  void Decode(ScreenKit& kit, bool timedOut);
  void ReadInput(ScreenKit& kit, int timeoutMs);
  void Sleep(ScreenKit& kit, int ms);
  void SetUp();
  // Puts the terminal back: the closing sequences go out on every way out (a hang-up
  // signal, SIGTERM and end of input included) unless a write has already failed.
  void Restore();
  // Switches the terminal back from its line-drawing set, when it is in it.
  void EndAlternateCharset();
};

}  // namespace vor::terminal_detail
