// The terminal back end: the cells on a real terminal through a small ANSI writer.
//
// Output is ECMA-48 cursor addressing and SGR only, which every door caller's terminal and
// every local terminal understands, whatever TERM says (door TERMs such as pc3 or ansi-bbs
// often have no terminfo entry). Only cells that differ from what was last sent go out.
// Input is read raw and decoded by DecodeKeys; poll() with a self-pipe carries the
// signals (hang-up, resize) into the waits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "screen/cp437.h"
#include "screen/screen_kit.h"
#include "screen/terminal_colours.h"

namespace vor {
namespace {

// Signal state: handlers only set these and poke the pipe (async-signal-safe).
volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gResized = 0;
int gWakePipe[2] = {-1, -1};

void OnSignal(int sig) {
  int saved = errno;
  if (sig == SIGWINCH) gResized = 1;
  else gHangup = 1;
  if (gWakePipe[1] >= 0) {
    char b = 1;
    (void)!write(gWakePipe[1], &b, 1);
  }
  errno = saved;
}

bool MakeWakePipe() {
  if (gWakePipe[0] >= 0) return true;
  if (pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gWakePipe[0] = gWakePipe[1] = -1;
    return false;
  }
  return true;
}

void DrainWakePipe() {
  char buf[64];
  if (gWakePipe[0] >= 0)
    while (read(gWakePipe[0], buf, sizeof buf) > 0) {
    }
}

// PC colour numbers (blue 1, green 2, cyan 3, red 4 ...) to SGR colour offsets.
constexpr int kSgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool LocaleIsUtf8() {
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* v : vars) {
    const char* s = getenv(v);
    if (s && *s) {
      std::string l(s);
      std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      return l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos;
    }
  }
  return false;
}

struct TerminalState {
  TerminalOptions opt;
  bool utf8Out = false, utf8In = false, colour = true, brightBold = false, alternate = false;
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

  void QuerySize() {
    winsize ws{};
    if (ioctl(opt.outFd, TIOCGWINSZ, &ws) == 0 || ioctl(opt.inFd, TIOCGWINSZ, &ws) == 0) {
      // A pseudo-terminal whose size was never set reports 0 x 0: take the PC screen.
      rows = ws.ws_row ? ws.ws_row : ScreenRows;
      cols = ws.ws_col ? ws.ws_col : ScreenCols;
    }
  }

  // Writes `out` completely. A dead terminal (EIO, EPIPE) or a hang-up ends the writing.
  void WriteOut() {
    if (gone) {
      out.clear();
      return;
    }
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(opt.outFd, out.data() + done, out.size() - done);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR && !gHangup) continue;
      if (n < 0 && errno == EAGAIN && !gHangup) {
        pollfd p{opt.outFd, POLLOUT, 0};
        if (poll(&p, 1, 1000) >= 0) continue;
      }
      gone = true;
      if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) outputDead = true;
      break;
    }
    out.clear();
  }

  // Writes `out` for the closing sequences: only while the terminal takes it within
  // limitMs, so a line that no longer drains never holds the program up. A failed write
  // marks the output dead.
  void WriteBounded(int limitMs) {
    const int64_t end = Now() + limitMs;
    size_t done = 0;
    while (done < out.size() && !outputDead) {
      pollfd p{opt.outFd, POLLOUT, 0};
      int r = poll(&p, 1, int(std::max<int64_t>(0, end - Now())));
      if (r < 0 && errno == EINTR && Now() < end) continue;
      if (r <= 0) break;  // not taken in time
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        outputDead = true;
        break;
      }
      ssize_t n = write(opt.outFd, out.data() + done, out.size() - done);
      if (n > 0) {
        done += size_t(n);
      } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
        outputDead = true;
      }
    }
    out.clear();
  }

  void Cup(int row, int col) {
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

  void Sgr(uint8_t attr) {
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

  void Glyph(uint8_t ch) {
    if (utf8Out) {
      AppendUtf8(out, Cp437ToUnicode(ch));
    } else {
      out += char(Cp437PrintableSubstitute(ch));
    }
  }

  void ClearTerminal() {
    out += "\x1b[0m\x1b[H\x1b[2J";
    curRow = curCol = 1;
    curAttr = -1;
    consoleAttr = 0x07;
  }

  // First drawing on the terminal's own screen: push what it shows into the scrollback
  // (locally) and clear it, with automatic margins off so the last column never scrolls.
  void StartPainting() {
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

  void ShowSmallMessage() {
    ClearTerminal();
    std::string msg = "Please make the terminal at least 80 columns by 24 rows (now " +
                      std::to_string(cols) + " x " + std::to_string(rows) + ").";
    out += msg.substr(0, size_t(std::max(cols - 1, 1)));
    curRow = curCol = -1;
    smallShown = true;
    painted = false;
  }

  void Flush(ScreenKit& kit) {
    if (gone) return;
    if (gResized) {
      gResized = 0;
      int oldRows = rows, oldCols = cols;
      QuerySize();
      if (rows != oldRows || cols != oldCols) painted = false;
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

  bool Alternate(ScreenKit& kit, bool enter) {
    if (!alternate || gone) return false;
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
  void ConsoleEcho(std::string_view text, uint8_t attr) {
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

  void NoteGone(ScreenKit& kit, const char* why) {
    gone = true;
    if (!kit.terminalGone) {
      kit.terminalGone = true;
      kit.goneReason = why;
    }
  }

  // Decodes buffered input; a pending escape sequence older than the Escape wait is taken
  // as typed keys.
  void Decode(ScreenKit& kit, bool timedOut) {
    if (in.empty()) return;
    const bool afterCr = crPending && lastInputMs - crMs < opt.escapeWaitMs;
    KeyDecode d = DecodeKeys(in, utf8In, timedOut, afterCr);
    kit.keyQueue.insert(kit.keyQueue.end(), d.keys.begin(), d.keys.end());
    in.erase(0, d.used);
    if (d.used > 0) {
      crPending = d.endsWithCr;
      crMs = lastInputMs;
    }
  }

  void ReadInput(ScreenKit& kit, int timeoutMs) {
    const int64_t start = Now();
    while (true) {
      if (gHangup) return NoteGone(kit, "hang-up signal");
      if (gone) return NoteGone(kit, "terminal lost");
      if (gResized) Flush(kit);
      Decode(kit, !in.empty() && Now() - lastInputMs >= opt.escapeWaitMs);
      if (!kit.keyQueue.empty()) return;
      int wait = -1;
      if (timeoutMs >= 0) wait = int(std::max<int64_t>(0, start + timeoutMs - Now()));
      if (!in.empty()) {
        int esc = int(std::max<int64_t>(0, lastInputMs + opt.escapeWaitMs - Now()));
        wait = wait < 0 ? esc : std::min(wait, esc);
      }
      pollfd p[2] = {{opt.inFd, POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
      int r = poll(p, gWakePipe[0] >= 0 ? 2 : 1, wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        return NoteGone(kit, "input error");
      }
      if (r > 0 && (p[1].revents & POLLIN)) DrainWakePipe();
      if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        if (p[0].revents & POLLNVAL) return NoteGone(kit, "input closed");
        char buf[4096];
        ssize_t n = read(opt.inFd, buf, sizeof buf);
        if (n > 0) {
          in.append(buf, size_t(n));
          lastInputMs = Now();
          Decode(kit, false);
          if (!kit.keyQueue.empty()) return;
          continue;
        }
        if (n == 0) return NoteGone(kit, "end of input");
        if (errno != EINTR && errno != EAGAIN) return NoteGone(kit, "input error");
        continue;
      }
      if (r == 0) {
        if (!in.empty() && Now() - lastInputMs >= opt.escapeWaitMs) {
          Decode(kit, true);
          if (!kit.keyQueue.empty()) return;
        }
        if (timeoutMs >= 0 && Now() - start >= timeoutMs) return;
      }
    }
  }

  void Sleep(ScreenKit& kit, int ms) {
    const int64_t end = Now() + ms;
    while (!gHangup && !gone) {
      int64_t left = end - Now();
      if (left <= 0) return;
      pollfd p{gWakePipe[0], POLLIN, 0};
      int r = poll(&p, gWakePipe[0] >= 0 ? 1 : 0, int(left));
      if (r > 0) DrainWakePipe();
      if (gResized) Flush(kit);
    }
  }

  void SetUp() {
    if (!opt.clock.monotonicMs) opt.clock = MakeSystemClock();
    isTty = isatty(opt.inFd);
    bool door = opt.doorMode;
    switch (opt.charset) {
      case TerminalOptions::Charset::Utf8: utf8Out = true; break;
      case TerminalOptions::Charset::Cp437: utf8Out = false; break;
      default: utf8Out = !door && LocaleIsUtf8(); break;
    }
    utf8In = utf8Out;  // door callers' terminals send CP437; the board converts for UTF-8 ones
    switch (opt.colours) {
      case TerminalOptions::Colours::On: colour = true; break;
      case TerminalOptions::Colours::Off: colour = false; break;
      default: {
        // The terminal's own description decides, as for the program's colour choice;
        // without colours the attributes show as bold, reverse and underline.
        const char* term = getenv("TERM");
        colour = TerminalShowsColours(term ? term : "", door);
        break;
      }
    }
    brightBold = door;  // ANSI-BBS terminals know SGR 1 for bright, not 90-97
    alternate = !door && opt.alternateScreen;
    MakeWakePipe();
    if (opt.installSignalHandlers) {
      struct sigaction sa {};
      sa.sa_handler = OnSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = 0;  // no restart: a long blocking call returns so it can see the hang-up
      sigaction(SIGHUP, &sa, &oldHup);
      sigaction(SIGTERM, &sa, &oldTerm);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGWINCH, &sa, &oldWinch);
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      sigaction(SIGPIPE, &ign, &oldPipe);  // a dead terminal shows as EPIPE, not death
      handlersSet = true;
    }
    if (isTty && tcgetattr(opt.inFd, &saved) == 0) {
      termios raw = saved;
      // No echo, no line editing, no signals from keys (Ctrl-C, Ctrl-Z are keys here),
      // and CR stays CR so Enter and Ctrl-J (Ctrl-Enter) differ. Output processing goes
      // too: the writer sends CR LF itself.
      cfmakeraw(&raw);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      if (tcsetattr(opt.inFd, TCSANOW, &raw) == 0) rawSet = true;
    }
    QuerySize();
    const char* term = getenv("TERM");
    if (!door && opt.extendedKeys && isTty && !(term && std::string(term) == "linux")) {
      // Ask for distinct Ctrl-Enter: xterm's modifyOtherKeys (tmux's extended keys) and
      // the kitty keyboard protocol's first level. Terminals without them ignore these.
      out += "\x1b[>4;1m\x1b[>1u";
      extendedKeysSent = true;
    }
    WriteOut();
  }

  // Puts the terminal back: the closing sequences go out on every way out (a hang-up
  // signal, SIGTERM and end of input included) unless a write has already failed.
  void Restore() {
    if (restored) return;
    restored = true;
    if (!outputDead) {
      out.clear();
      out += "\x1b[0m";
      if (altOn) {
        out += "\x1b[?1049l";
      } else if (painted || smallShown) {
        // The cell screen stays on the terminal's own screen; the shell goes on at the
        // cursor, as after a PC program.
        int row = std::clamp(lastCursor.row, 1, std::min(rows, ScreenRows));
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(lastCursor.col) + "H";
      }
      if (everFullScreen) out += "\x1b[?7h";
      if (shapeSent >= 0) out += "\x1b[0 q";
      if (cursorShown == 0 || everFullScreen) out += "\x1b[?25h";
      if (extendedKeysSent) out += "\x1b[>4;0m\x1b[<u";
      WriteBounded(500);
    }
    gone = true;  // nothing more is drawn after the modes are back
    if (rawSet) tcsetattr(opt.inFd, TCSANOW, &saved);
    if (handlersSet) {
      sigaction(SIGHUP, &oldHup, nullptr);
      sigaction(SIGTERM, &oldTerm, nullptr);
      sigaction(SIGWINCH, &oldWinch, nullptr);
      sigaction(SIGPIPE, &oldPipe, nullptr);
    }
  }
};

// The terminal to restore if the program leaves through exit() without unwinding.
std::atomic<TerminalState*> gActive{nullptr};

void RestoreAtExit() {
  if (TerminalState* t = gActive.exchange(nullptr)) t->Restore();
}

// An exception nobody caught ends the program without unwinding: put the terminal
// back first, then let the usual handler report it.
std::terminate_handler gPreviousTerminate = nullptr;

void RestoreThenTerminate() {
  RestoreAtExit();
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

// Deleter that also forgets the state as the one to restore at exit.
void FreeState(TerminalState* t) {
  TerminalState* expected = t;
  gActive.compare_exchange_strong(expected, nullptr);
  delete t;
}

}  // namespace

bool HangupSignalled() { return gHangup != 0; }

ScreenKit MakeTerminalScreen(TerminalOptions options) {
  std::shared_ptr<TerminalState> st(new TerminalState, FreeState);
  st->opt = std::move(options);
  st->SetUp();
  static bool atexitSet = false;
  if (!atexitSet) {
    atexitSet = true;
    std::atexit(RestoreAtExit);
    gPreviousTerminate = std::set_terminate(RestoreThenTerminate);
  }
  gActive.store(st.get());

  ScreenKit kit;
  kit.clock = st->opt.clock;
  TerminalState* t = st.get();
  kit.backEnd.flush = [t](ScreenKit& k) { t->Flush(k); };
  kit.backEnd.readInput = [t](ScreenKit& k, int ms) { t->ReadInput(k, ms); };
  kit.backEnd.sleep = [t](ScreenKit& k, int ms) {
    t->Sleep(k, ms);
    if (t->gone || gHangup) t->NoteGone(k, gHangup ? "hang-up signal" : "terminal lost");
  };
  kit.backEnd.consoleEcho = [t](ScreenKit& k, std::string_view text) {
    t->ConsoleEcho(text, k.TextAttr);
    t->WriteOut();
  };
  kit.backEnd.bell = [t](ScreenKit&) {
    t->out += '\a';
    t->WriteOut();
  };
  kit.backEnd.alternateScreen = [t](ScreenKit& k, bool enter) { return t->Alternate(k, enter); };
  kit.backEnd.restore = [t](ScreenKit&) { t->Restore(); };
  kit.backEnd.state = st;
  return kit;
}

}  // namespace vor
