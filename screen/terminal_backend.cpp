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
#include "screen/terminal_state.h"

namespace vor {

namespace terminal_detail {
volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gResized = 0;
}  // namespace terminal_detail

namespace {

using terminal_detail::gHangup;
using terminal_detail::gResized;
using terminal_detail::TerminalState;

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

}  // namespace

namespace terminal_detail {

void TerminalState::QuerySize() {
  winsize ws{};
  if (ioctl(opt.outFd, TIOCGWINSZ, &ws) == 0 || ioctl(opt.inFd, TIOCGWINSZ, &ws) == 0) {
    // A pseudo-terminal whose size was never set reports 0 x 0: take the PC screen.
    rows = ws.ws_row ? ws.ws_row : ScreenRows;
    cols = ws.ws_col ? ws.ws_col : ScreenCols;
  }
}

// Writes `out` completely. A dead terminal (EIO, EPIPE) or a hang-up ends the writing.
void TerminalState::WriteOut() {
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
void TerminalState::WriteBounded(int limitMs) {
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

void TerminalState::NoteGone(ScreenKit& kit, const char* why) {
  gone = true;
  if (!kit.terminalGone) {
    kit.terminalGone = true;
    kit.goneReason = why;
  }
}

// Decodes buffered input; a pending escape sequence older than the Escape wait is taken
// as typed keys.
void TerminalState::Decode(ScreenKit& kit, bool timedOut) {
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

void TerminalState::ReadInput(ScreenKit& kit, int timeoutMs) {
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

void TerminalState::Sleep(ScreenKit& kit, int ms) {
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

void TerminalState::SetUp() {
  if (!opt.clock.monotonicMs) opt.clock = MakeSystemClock();
  isTty = isatty(opt.inFd);
  bool door = opt.doorMode;
  {
    const char* term = getenv("TERM");
    const char* setting = getenv("VORLAN_CHARSET");
    glyphs = ChooseGlyphMode(opt.charset, door, EnvironmentLocale(), term ? term : "",
                             setting ? setting : "");
    if (glyphs == GlyphMode::Ascii) acs = LoadAlternateCharset(term ? term : "");
  }
  // Door callers' terminals send CP437 (the board converts for UTF-8 ones); a terminal
  // that is not UTF-8 sends single bytes.
  utf8In = glyphs == GlyphMode::Utf8;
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
void TerminalState::Restore() {
  if (restored) return;
  restored = true;
  if (!outputDead) {
    out.clear();
    EndAlternateCharset();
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

}  // namespace terminal_detail

namespace {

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
