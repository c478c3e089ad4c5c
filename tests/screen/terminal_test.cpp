// The terminal back end on a pseudo-terminal: bytes out, keys in, modes, hang-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen/cp437.h"
#include "screen/screen_kit.h"
#include "screen/terminal_charset.h"

namespace vor {
namespace {

// The kit under test runs on the slave end while the test plays the terminal on the master end:
// Drain reads what would be displayed and Type sends what a user would press. The struct owns both
// descriptors and closes them, so it is passed by reference and not copied. Declare it before the
// ScreenKit: the kit is then destroyed first and still has an open line for its closing sequences
// and mode changes.
struct Pty {
  int master = -1, slave = -1;
  // Rows come first here, as in Resize, whereas the kit's own size message names columns first.
  Pty(int rows = 25, int cols = 80) {
    winsize ws{};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(cols);
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    // Reads on the master must not block, or Drain could hang when there is nothing left to fetch.
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  // A negative descriptor counts as already closed, which lets a test hang up the line by itself.
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Everything the program wrote, read until the line has been quiet for a while.
  std::string Drain(int quietMs = 100) {
    std::string out;
    char buf[8192];
    while (true) {
      pollfd p{master, POLLIN, 0};
      // The quiet time starts afresh after each chunk, so output arriving in several pieces is
      // collected whole. Each call therefore lasts at least quietMs unless the line fails, even
      // when nothing was written.
      if (poll(&p, 1, quietMs) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }
  // A short write counts as a failure too, because half a key sequence would make the later checks
  // misleading.
  void Type(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // This changes only the size the terminal reports. The signal test raises SIGWINCH itself to
  // make the kit look at it.
  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(cols);
    ioctl(master, TIOCSWINSZ, &ws);
  }
};

// Fixed settings keep the results independent of the environment the tests run in. Colours are
// forced on and the character set is UTF-8 unless a test picks another. Signal handlers stay out
// because they belong to the whole process and would outlast a single test.
TerminalOptions On(Pty& pty, TerminalOptions::Charset cs = TerminalOptions::Charset::Utf8) {
  TerminalOptions o;
  o.inFd = o.outFd = pty.slave;
  o.charset = cs;
  o.colours = TerminalOptions::Colours::On;
  o.installSignalHandlers = false;
  return o;
}

// Most checks search for a fragment, since the kit may send cursor moves and other sequences
// around it.
bool Has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The modes are read from the slave before, during and after the kit's life. The inner block
// exists to run the kit's destructor before the last reading.
TEST(TerminalScreen, RawModeWhileOpenAndRestoredAfter) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  {
    ScreenKit kit = MakeTerminalScreen(On(pty));
    termios raw{};
    // With ICRNL set, the line driver would turn CR into LF and Enter could not be told from
    // Ctrl-J. With ICANON, keys would arrive only by whole lines, and with ISIG, Ctrl-C would
    // become a signal instead of a key.
    tcgetattr(pty.slave, &raw);
    EXPECT_FALSE(raw.c_iflag & ICRNL) << "Enter must stay CR, apart from Ctrl-J";
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_TRUE(Has(pty.Drain(), "\x1b[>4;1m")) << "asks for distinct Ctrl-Enter";
  }
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  std::string bye = pty.Drain();
  EXPECT_TRUE(Has(bye, "\x1b[>4;0m")) << "switches the key reports off again";
}

TEST(TerminalScreen, ConsoleLinesAreOrdinaryOutputAndTheWholeScreenSaveSwitchesScreens) {
  Pty pty;
  TerminalOptions o = On(pty);
  // The request for extended key reports would otherwise be the first output, and the exact
  // comparison below would fail.
  o.extendedKeys = false;
  ScreenKit kit = MakeTerminalScreen(o);
  ConsoleWriteLine(kit, " Vorlan ver 1.08 ");
  // No FlushScreen is needed: console lines go out directly, while positioned drawing waits for a
  // flush.
  EXPECT_EQ(pty.Drain(), " Vorlan ver 1.08 \r\n");
  std::vector<uint8_t> saved(3840);
  SaveScreenRect(kit, 1, 1, 80, 24, false, saved);
  WriteAt(kit, "main", 2, 3, 0x07);
  FlushScreen(kit);
  std::string shown = pty.Drain();
  // rfind with position 0 tests for a prefix. The switch has to precede the drawing, or the cells
  // would land on the user's own screen.
  EXPECT_EQ(shown.rfind("\x1b[?1049h", 0), 0u) << "the alternate screen comes first";
  EXPECT_TRUE(Has(shown, "main"));
  // The whole-screen restore leaves the alternate screen without a separate flush, so the next
  // console line appears below the first one.
  RestoreScreenRect(kit, 1, 1, 80, 24, saved);
  EXPECT_TRUE(Has(pty.Drain(), "\x1b[?1049l"));
  ConsoleWriteLine(kit, " THANK YOU! ");
  EXPECT_EQ(pty.Drain(), " THANK YOU! \r\n");
}

TEST(TerminalScreen, ConsoleLinesKeepTheirAttribute) {
  struct Case {
    TerminalOptions::Colours colours;
    const char* bright;  // the SGR of 0x0F
  } cases[] = {{TerminalOptions::Colours::On, "\x1b[0;97;40m"},
               {TerminalOptions::Colours::Off, "\x1b[0;1m"}};
  for (const Case& c : cases) {
    Pty pty;
    TerminalOptions o = On(pty);
    o.extendedKeys = false;
    o.colours = c.colours;
    ScreenKit kit = MakeTerminalScreen(o);
    HighVideo(kit);
    ConsoleWriteLine(kit, " Vorlan ver 1.08 ");
    LowVideo(kit);
    ConsoleWriteLine(kit, " ");
    // Bright text is preceded by its attribute sequence and followed by a reset that comes before
    // the line end. The second line is in the normal attribute, so it carries no sequence at all.
    EXPECT_EQ(pty.Drain(), std::string(c.bright) + " Vorlan ver 1.08 \x1b[0m\r\n \r\n");
  }
}

TEST(TerminalScreen, ColoursFromTheTerminalsDescription) {
  // Without colours (by terminfo, or by a name that says nothing of colours) the pick
  // list's highlight shows reversed; an ANSI name without an entry gets colours.
  struct Case {
    const char* term;
    const char* highlight;  // the SGR of 0x70
  } cases[] = {{"vt420", "\x1b[0;7m"}, {"vt220", "\x1b[0;7m"}, {"wy50", "\x1b[0;7m"},
               {"xterm-256color", "\x1b[0;30;47m"}, {"ansi-bbs", "\x1b[0;30;47m"}};
  const char* saved = getenv("TERM");
  // The value is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string savedTerm = saved ? saved : "";
  for (const Case& c : cases) {
    setenv("TERM", c.term, 1);
    Pty pty;
    TerminalOptions o = On(pty);
    // On() forces colours, so Auto has to be set again for TERM to have a say.
    o.colours = TerminalOptions::Colours::Auto;
    ScreenKit kit = MakeTerminalScreen(o);
    WriteAt(kit, "hit", 5, 5, 0x70);
    FlushScreen(kit);
    // Searching for the sequence and the text together proves that this attribute was in force
    // when the word was written. Attribute 0x70 is black on light grey, or 30;47 in colour and 7,
    // reverse, without it.
    EXPECT_TRUE(Has(pty.Drain(), std::string(c.highlight) + "hit")) << c.term;
  }
  if (saved) setenv("TERM", savedTerm.c_str(), 1);
  else unsetenv("TERM");
}

// Nothing here saves the whole screen, so there is no alternate screen to leave. The kit must
// instead put the real cursor where the program left it, so that the shell prompt does not
// overwrite the drawing.
TEST(TerminalScreen, LeavingTheOwnScreenPutsTheShellAtTheCursor) {
  Pty pty;
  TerminalOptions o = On(pty);
  o.extendedKeys = false;
  {
    ScreenKit kit = MakeTerminalScreen(o);
    WriteAt(kit, "packer", 5, 24, 0x17);  // drawn on the terminal's own screen
    HideCursor(kit);
    // Column 1, row 9 for the kit. The terminal sequence has the row first, hence 9;1 in the check
    // below.
    MoveCursorTo(kit, 1, 9);
    FlushScreen(kit);
    // The drawing itself is thrown away here, leaving only the bytes of the shutdown in the next
    // read.
    pty.Drain();
  }
  std::string bye = pty.Drain();
  EXPECT_TRUE(Has(bye, "\x1b[9;1H"));
  EXPECT_TRUE(Has(bye, "\x1b[?25h"));
  EXPECT_TRUE(Has(bye, "\x1b[?7h"));
}

TEST(TerminalScreen, Utf8GlyphsAndPcColours) {
  Pty pty;
  ScreenKit kit = MakeTerminalScreen(On(pty));
  pty.Drain();
  DrawFrame(kit, 1, 1, 80, 24, 0x07, 0x70, " Log ");
  // In a cell, code 7 is the CP437 bullet. Sent to the terminal unchanged it would ring the bell,
  // so it has to be translated.
  WriteAt(kit, "\x07", 2, 19, 0x0F);
  WriteAt(kit, "Hi", 5, 10, 0x1E);   // yellow on blue
  WriteAt(kit, "Bl", 6, 10, 0x8C);   // blinking bright red
  FlushScreen(kit);
  std::string out = pty.Drain();
  EXPECT_TRUE(Has(out, "╒═══")) << "box glyphs in UTF-8";
  EXPECT_TRUE(Has(out, "•")) << "the bullet glyph, not a bell";
  EXPECT_FALSE(Has(out, "\a"));
  // PC attributes number the colours differently from ANSI. In 0x1E the background 1 is blue, ANSI
  // 44, and the foreground 14 is yellow, ANSI 93.
  EXPECT_TRUE(Has(out, "\x1b[0;93;44mHi"));
  // The top bit of 0x8C is blink, sent as 5. The rest is foreground 12, bright red or 91, on
  // black, 40.
  EXPECT_TRUE(Has(out, "\x1b[0;91;40;5mBl"));
  EXPECT_TRUE(Has(out, "\x1b[?7l")) << "no automatic margins while the cells are shown";
}

// Door mode must hold back everything a caller's terminal may not understand: key-report requests,
// the alternate screen, UTF-8 and the bright colour codes. The character set is left on Auto to
// show that door mode alone selects CP437.
TEST(TerminalScreen, DoorModeSendsCp437BytesAndBoldForBright) {
  Pty pty;
  TerminalOptions o = On(pty, TerminalOptions::Charset::Auto);
  o.doorMode = true;
  ScreenKit kit = MakeTerminalScreen(o);
  std::string start = pty.Drain();
  EXPECT_FALSE(Has(start, "\x1b[>")) << "no key-report requests to a caller's terminal";
  std::vector<uint8_t> saved(3840);
  SaveScreenRect(kit, 1, 1, 80, 24, false, saved);
  DrawFrame(kit, 1, 1, 80, 24, 0x07, 0x70, "");
  WriteAt(kit, "\x07", 2, 19, 0x0F);
  WriteAt(kit, "Hi", 5, 10, 0x1E);
  FlushScreen(kit);
  std::string out = pty.Drain();
  EXPECT_FALSE(Has(out, "\x1b[?1049h")) << "door lines have no alternate screen";
  // These are the CP437 codes of the top left corner and two cells of the double line.
  EXPECT_TRUE(Has(out, "\xd5\xcd\xcd"));
  EXPECT_TRUE(Has(out, "\xf9")) << "the bullet as a printable stand-in";
  EXPECT_FALSE(Has(out, "\a"));
  // 0xE2 is the lead byte of the frame and bullet glyphs in UTF-8, so its absence shows that none
  // of them slipped through in that form.
  EXPECT_FALSE(Has(out, "\xe2")) << "no UTF-8";
  // The same yellow on blue as in the UTF-8 test, but brightness is sent as bold with the basic
  // colour: 1;33 in place of 93.
  EXPECT_TRUE(Has(out, "\x1b[0;1;33;44mHi"));
}

TEST(TerminalScreen, MonochromeShowsAttributesAsBoldReverseUnderline) {
  Pty pty;
  TerminalOptions o = On(pty);
  o.colours = TerminalOptions::Colours::Off;
  ScreenKit kit = MakeTerminalScreen(o);
  WriteAt(kit, "A", 3, 3, 0x70);
  WriteAt(kit, "B", 3, 10, 0x0F);
  // Foreground 1 is blue on a colour screen and underline on a monochrome PC display, and the kit
  // follows the latter.
  WriteAt(kit, "C", 3, 20, 0x01);
  FlushScreen(kit);
  std::string out = pty.Drain();
  EXPECT_TRUE(Has(out, "\x1b[0;7mA"));
  EXPECT_TRUE(Has(out, "\x1b[0;1mB"));
  EXPECT_TRUE(Has(out, "\x1b[0;4mC"));
}

TEST(TerminalScreen, AChangedRowSendsAboutThatRowOnly) {
  Pty pty;
  ScreenKit kit = MakeTerminalScreen(On(pty));
  DrawFrame(kit, 1, 1, 80, 24, 0x07, 0x70, " Log ");
  // Each of the 21 rows gets its own letter, 70 cells wide, which makes at least 1470 bytes of
  // text for the first full drawing.
  for (int r = 3; r < 24; ++r) WriteAt(kit, std::string(70, char('a' + r)), r, 3, 0x07);
  FlushScreen(kit);
  size_t full = pty.Drain().size();
  WriteAt(kit, "02:05:09", 2, 71, 0x07);
  FlushScreen(kit);
  std::string step = pty.Drain();
  EXPECT_TRUE(Has(step, "02:05:09"));
  // Eight characters changed, so 60 bytes leave room for a cursor move and an attribute but not
  // for a whole row of 80 cells.
  EXPECT_LT(step.size(), 60u);
  // A step of at most 59 bytes gives a bound of 1180, which the letters of the first drawing alone
  // exceed.
  EXPECT_GT(full, 20 * step.size());
  FlushScreen(kit);
  EXPECT_EQ(pty.Drain(50), "") << "nothing changed, nothing sent";
}

TEST(TerminalScreen, KeysFromThePseudoTerminal) {
  Pty pty;
  ScreenKit kit = MakeTerminalScreen(On(pty));
  // All keys are sent in one burst, so the decoder must also find where each sequence ends. Both
  // arrow forms give KeyUp, CR LF gives a single Enter, and 13;5u is Enter with Ctrl. The last two
  // bytes are é in UTF-8 and come back as its CP437 code 0x82.
  pty.Type("\x1b[A\x1bOA\r\n\x10\x12\x1b[V\x1b[13;5u\xc3\xa9");
  const uint16_t want[] = {KeyUp, KeyUp, KeyEnter, KeyCtrlP, KeyCtrlR, KeyPgUp, KeyCtrlEnter, 0x0082};
  for (uint16_t k : want) EXPECT_EQ(ReadKeyWord(kit), k);
  // The previous key was not a CR, so this LF stands for itself.
  pty.Type("\n");
  EXPECT_EQ(ReadKeyWord(kit), KeyCtrlEnter) << "Ctrl-J alone";
  // A lone ESC becomes Escape after the short wait, not after a second.
  pty.Type("\x1b");
  EXPECT_TRUE(WaitForKey(kit, 2000));
  EXPECT_EQ(ReadKeyWord(kit), KeyEscape);
  // The ESC must have been used up by the key just read and not be reported twice.
  EXPECT_FALSE(WaitForKey(kit, 30));
}

// Enter comes at once, without the Escape wait; the LF (or NUL) of telnet's CR LF that
// arrives within the wait is the same Enter, one after it is Ctrl-J, the save key.
TEST(TerminalScreen, EnterComesAtOnceAndALateLfIsCtrlJ) {
  {
    Pty pty;
    TerminalOptions o = On(pty);
    // With a wait of a minute, the one-second limit below can only be met if Enter is not held
    // back at all.
    o.escapeWaitMs = 60000;  // longer than the test waits for the Enter
    ScreenKit kit = MakeTerminalScreen(o);
    pty.Type("\r");
    ASSERT_TRUE(WaitForKey(kit, 1000)) << "a lone CR is Enter without the wait";
    EXPECT_EQ(ReadKeyWord(kit), KeyEnter);
    // The LF is typed after Enter has already been delivered. The kit has to remember the CR and
    // drop this byte, so that the next key read is the letter.
    pty.Type("\n");
    pty.Type("a");
    EXPECT_EQ(ReadKeyWord(kit), 0x1E61) << "the LF within the wait belonged to the Enter";
    // The explicit length keeps the NUL in the string, which would otherwise end at it.
    pty.Type(std::string("\r\0", 2) + "b");
    EXPECT_EQ(ReadKeyWord(kit), KeyEnter);
    EXPECT_EQ(ReadKeyWord(kit), 0x3062);
  }
  {
    Pty pty;
    TerminalOptions o = On(pty);
    // A shared fake clock lets the test step past the wait without sleeping, while the bytes still
    // travel through the real pseudo-terminal.
    auto time = std::make_shared<FakeTime>();
    o.clock = MakeFakeClock(time);
    ScreenKit kit = MakeTerminalScreen(o);
    pty.Type("\r");
    EXPECT_EQ(ReadKeyWord(kit), KeyEnter);
    // One millisecond beyond the wait is enough to cut the tie between the CR and the LF that
    // follows.
    time->Advance(o.escapeWaitMs + 1);
    pty.Type("\n");
    EXPECT_EQ(ReadKeyWord(kit), KeyCtrlEnter) << "an LF after the wait is Ctrl-J";
    pty.Type("\n");
    EXPECT_EQ(ReadKeyWord(kit), KeyCtrlEnter) << "an LF after an LF is Ctrl-J";
  }
}

TEST(TerminalScreen, EndOfInputIsAHangUp) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Pty pty;
  TerminalOptions o = On(pty);
  // Only the input is replaced; the output stays on the pseudo-terminal. A pipe has no terminal
  // modes to change, and unlike a terminal it can deliver a plain end of file.
  o.inFd = fds[0];  // a pipe is read as it is
  ScreenKit kit = MakeTerminalScreen(o);
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  // Closing the write end does not discard the two waiting bytes. Both keys must still be read
  // before the hang-up is reported.
  close(fds[1]);
  EXPECT_EQ(ReadKeyWord(kit), 0x1E61);
  EXPECT_EQ(ReadKeyWord(kit), 0x3062);
  EXPECT_THROW(ReadKeyWord(kit), TerminalGone);
  // The state is lasting: later waits throw as well and do not sit out their time.
  EXPECT_THROW(WaitForKey(kit, 100), TerminalGone);
  close(fds[0]);
}

// Losing the input does not mean the display is gone. The output side must still accept the
// restore and the closing sequences after TerminalGone was thrown.
TEST(TerminalScreen, EndOfInputStillRestoresTheTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Pty pty;
  TerminalOptions o = On(pty);
  o.inFd = fds[0];
  close(fds[1]);  // input ends at once
  {
    ScreenKit kit = MakeTerminalScreen(o);
    std::vector<uint8_t> saved(3840);
    // Saving the whole screen enters the alternate screen, which gives the restore below something
    // to undo.
    SaveScreenRect(kit, 1, 1, 80, 24, false, saved);
    WriteAt(kit, "form", 2, 3, 0x07);
    HideCursor(kit);
    FlushScreen(kit);
    EXPECT_TRUE(Has(pty.Drain(), "\x1b[?1049h"));
    EXPECT_THROW(ReadKeyWord(kit), TerminalGone);
    RestoreScreenRect(kit, 1, 1, 80, 24, saved);  // as the program's top level does
  }
  std::string bye = pty.Drain();
  EXPECT_TRUE(Has(bye, "\x1b[?1049l")) << "leaves the alternate screen";
  EXPECT_TRUE(Has(bye, "\x1b[?7h")) << "auto-wrap on again";
  EXPECT_TRUE(Has(bye, "\x1b[?25h")) << "cursor shown again";
  close(fds[0]);
}

TEST(TerminalScreen, RestoreTerminalPutsTheModesBackAtOnce) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  ScreenKit kit = MakeTerminalScreen(On(pty));
  WriteAt(kit, "x", 1, 1, 0x07);
  FlushScreen(kit);
  pty.Drain();
  // The kit stays alive here, so the modes must come back through this call and not through the
  // destructor.
  RestoreTerminal(kit);
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // The two sequences switch off both kinds of key report, one after the other with nothing in
  // between.
  EXPECT_TRUE(Has(pty.Drain(), "\x1b[>4;0m\x1b[<u"));
  WriteAt(kit, "late", 1, 1, 0x07);
  FlushScreen(kit);
  EXPECT_EQ(pty.Drain(50), "") << "nothing is drawn after the restore";
}

TEST(TerminalScreen, ClosedTerminalIsAHangUp) {
  Pty pty;
  ScreenKit kit = MakeTerminalScreen(On(pty));
  close(pty.master);
  // Marking the descriptor as closed stops the destructor from closing the same number again,
  // which by then could belong to something else.
  pty.master = -1;
  EXPECT_THROW(ReadKeyWord(kit), TerminalGone);
  // Delay has no key to return and ends quietly on a dead line, whereas ReadKeyWord throws.
  Delay(kit, 5000);  // returns at once on a dead terminal
}

// Below 80 x 24 the kit shows a message in place of the cells. The drawing is held back, not lost,
// as the resize test further down shows.
TEST(TerminalScreen, SmallTerminalGetsAMessage) {
  Pty pty(20, 60);
  ScreenKit kit = MakeTerminalScreen(On(pty));
  WriteAt(kit, "frame", 1, 1, 0x07);
  FlushScreen(kit);
  std::string out = pty.Drain();
  EXPECT_TRUE(Has(out, "at least 80 columns by 24 rows"));
  EXPECT_TRUE(Has(out, "(now 60 x 20)."));
  EXPECT_FALSE(Has(out, "frame"));
}

TEST(TerminalScreen, SmallTerminalMessageWrapsToTheWidth) {
  Pty pty(10, 24);
  ScreenKit kit = MakeTerminalScreen(On(pty));
  WriteAt(kit, "frame", 1, 1, 0x07);
  FlushScreen(kit);
  const std::string out = pty.Drain();
  EXPECT_TRUE(Has(out, "(now 24 x 10)."));
  const std::size_t text = out.find("Please");
  ASSERT_NE(text, std::string::npos);
  // Each pass cuts out one line of the message; adding 2 skips its CR LF. When no further line end
  // is found, next becomes the full size and the loop ends after that piece.
  for (std::size_t at = text, next; at < out.size(); at = next + 2) {
    next = out.find("\r\n", at);
    if (next == std::string::npos) next = out.size();
    const std::string line = out.substr(at, next - at);
    // An escape sequence marks the end of the message text. Its bytes take no columns and would
    // spoil the length check.
    if (line.find('\x1b') != std::string::npos) break;
    // On 24 columns a line may have 23 characters, so the last column stays free.
    EXPECT_LE(line.size(), 23u) << line;
  }
}

// Environment variables set for one test and put back after it.
struct ScopedEnv {
  // An empty optional records that the variable was not set, which differs from being set to an
  // empty string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    // The old value is copied before the variable changes. A null value asks for the variable to
    // be removed.
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // Undoing in reverse order means that a name set twice ends up with its first, original value.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
};

TEST(TerminalCharset, TheRuleForEachLocaleTermAndSetting) {
  using C = TerminalOptions::Charset;
  // The rows show the order of precedence under test. An explicit request beats door mode, door
  // mode beats the setting, and the setting beats the locale. With none of these deciding, a known
  // terminal name gives CP437 and the remainder gets ASCII. Upper and lower case make no
  // difference in the setting, and an unknown setting is passed over.
  struct Case {
    C requested;
    bool door;
    const char *locale, *term, *setting;
    GlyphMode mode;
  } cases[] = {
      {C::Auto, false, "en_GB.UTF-8", "xterm", "", GlyphMode::Utf8},
      {C::Auto, false, "C.utf8", "xterm", "", GlyphMode::Utf8},
      {C::Auto, false, "C", "xterm-256color", "", GlyphMode::Ascii},
      {C::Auto, false, "", "tmux-256color", "", GlyphMode::Ascii},
      {C::Auto, false, "de_DE.ISO-8859-1", "linux", "", GlyphMode::Ascii},
      {C::Auto, false, "C", "ansi-bbs", "", GlyphMode::Cp437},
      {C::Auto, false, "C", "PCANSI-25", "", GlyphMode::Cp437},
      {C::Auto, false, "C", "pcansiX", "", GlyphMode::Ascii},  // not one of the list
      {C::Auto, false, "C", "ansi", "", GlyphMode::Cp437},
      {C::Auto, false, "C", "ansi80x25", "", GlyphMode::Ascii},
      {C::Auto, false, "C", "xterm", "CP437", GlyphMode::Cp437},
      {C::Auto, false, "C.UTF-8", "xterm", "cp437", GlyphMode::Cp437},
      {C::Auto, false, "C.UTF-8", "xterm", "ascii", GlyphMode::Ascii},
      {C::Auto, false, "C", "xterm", "utf-8", GlyphMode::Utf8},
      {C::Auto, false, "C", "xterm", "klingon", GlyphMode::Ascii},  // not a known setting
      {C::Auto, true, "C.UTF-8", "xterm", "ascii", GlyphMode::Cp437},  // doors send CP437
      {C::Utf8, true, "C", "", "", GlyphMode::Utf8},
      {C::Ascii, false, "C.UTF-8", "", "", GlyphMode::Ascii},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseGlyphMode(c.requested, c.door, c.locale, c.term, c.setting), c.mode)
        << c.locale << " / " << c.term << " / " << c.setting;
  // The argument is a CP437 code, not Unicode. Plain ASCII characters come back unchanged, while
  // accented letters lose the accent and frame pieces become the nearest sign.
  EXPECT_EQ(NearestAscii(0x82), 'e');   // é
  EXPECT_EQ(NearestAscii(0x9A), 'U');   // Ü
  EXPECT_EQ(NearestAscii(0xCD), '=');   // double line
  EXPECT_EQ(NearestAscii(0xB3), '|');
  EXPECT_EQ(NearestAscii(0xD5), '+');
  EXPECT_EQ(NearestAscii(0x07), '.');   // the bullet
  EXPECT_EQ(NearestAscii(0xE1), 'B');   // sharp s
  EXPECT_EQ(NearestAscii('A'), 'A');
}

// LANG=C on a terminal with a line-drawing set: frames through it, letters as ASCII, no
// byte above 0x7F; the set is switched off again before the end.
TEST(TerminalCharset, ANonUtf8LocaleDrawsFramesInTheLineDrawingSet) {
  // The first name has a terminfo entry that offers a line-drawing set, and the second has no
  // entry, which forces the plain ASCII frame.
  for (const char* term : {"xterm", "no-such-terminal-here"}) {
    ScopedEnv env;
    // LC_ALL and LC_CTYPE take precedence over LANG, so both must be absent for the C locale to
    // count.
    env.Set("LC_ALL", nullptr);
    env.Set("LC_CTYPE", nullptr);
    env.Set("LANG", "C");
    env.Set("VORLAN_CHARSET", nullptr);
    env.Set("TERM", term);
    Pty pty;
    std::string out;
    {
      ScreenKit kit = MakeTerminalScreen(On(pty, TerminalOptions::Charset::Auto));
      DrawFrame(kit, 1, 1, 80, 24, 0x07, 0x70, " Log ");
      WriteAt(kit, "caf\x82 \x07 M\x81ller", 5, 10, 0x07);
      FlushScreen(kit);
      out = pty.Drain();
    }
    // The second read comes after the kit is gone and adds its closing bytes, which the check for
    // the final switch back needs.
    out += pty.Drain();
    // The cast is needed where char is signed: bytes from 0x80 up would be negative there and pass
    // the comparison.
    for (char c : out) EXPECT_LT(std::uint8_t(c), 0x80) << term;
    EXPECT_TRUE(Has(out, "cafe ")) << term;
    EXPECT_TRUE(Has(out, "Muller")) << term;
    if (std::string(term) == "xterm") {
      // In this set l is the upper left corner and q the horizontal line. It has only single
      // lines, so the double line of the frame is drawn as a single one.
      EXPECT_TRUE(Has(out, "\x1b(0lqqq")) << "the corner and the line in the line-drawing set";
      EXPECT_TRUE(Has(out, "\x1b(0~")) << "the bullet too";
      // Comparing the last positions of both switches shows that the terminal is not left in the
      // line-drawing set, where the shell's letters would appear as line pieces.
      EXPECT_GT(out.rfind("\x1b(B"), out.rfind("\x1b(0")) << "switched back at the end";
    } else {
      EXPECT_TRUE(Has(out, "+===")) << "no description: the frame in ASCII";
      EXPECT_FALSE(Has(out, "\x1b(0"));
    }
  }
}

TEST(TerminalCharset, ACp437TerminalOrTheSettingGetsCp437Bytes) {
  // One case gets CP437 through the terminal's name, the other through the setting alone.
  for (const auto& [term, setting] : {std::pair{"ansi-bbs", ""}, std::pair{"xterm", "cp437"}}) {
    ScopedEnv env;
    env.Set("LC_ALL", nullptr);
    env.Set("LC_CTYPE", nullptr);
    env.Set("LANG", "C");
    // An empty string in the table means that the variable is removed and not set to nothing.
    env.Set("VORLAN_CHARSET", *setting ? setting : nullptr);
    env.Set("TERM", term);
    Pty pty;
    ScreenKit kit = MakeTerminalScreen(On(pty, TerminalOptions::Charset::Auto));
    DrawFrame(kit, 1, 1, 80, 24, 0x07, 0x70, "");
    FlushScreen(kit);
    EXPECT_TRUE(Has(pty.Drain(), "\xd5\xcd\xcd")) << term;
  }
}

// The child reports through its exit code: 2, 5 and 3 name the drawing step that failed, 4 a
// hang-up that went unnoticed, and 0 success. The short waits after SIGWINCH give the kit the
// chance to act on the signal, since no key is typed.
TEST(TerminalScreenSignals, HangUpAndResizeSignals) {
  // In a child process: the signal flags are the whole process's.
  EXPECT_EXIT(
      {
        Pty pty(20, 60);
        TerminalOptions o = On(pty);
        o.installSignalHandlers = true;
        ScreenKit kit = MakeTerminalScreen(o);
        WriteAt(kit, "frame", 1, 1, 0x07);
        FlushScreen(kit);
        if (!Has(pty.Drain(), "at least 80")) _exit(2);
        pty.Resize(12, 40);  // still too small: the message again, with the new size
        raise(SIGWINCH);
        WaitForKey(kit, 50);
        if (!Has(pty.Drain(), "(now 40 x 12).")) _exit(5);
        pty.Resize(24, 80);
        raise(SIGWINCH);
        WaitForKey(kit, 50);
        if (!Has(pty.Drain(), "frame")) _exit(3);  // drawn again once it is large enough
        raise(SIGHUP);
        Delay(kit, 60000);  // a hang-up cuts the delay short
        try {
          // The delay before this was cut short by the hang-up without using it up, so the wait
          // must still throw. A normal return leads to exit code 4.
          WaitForKey(kit, 60000);
        } catch (const TerminalGone&) {
          // _exit leaves the child at once, without running destructors or the parent's test
          // clean-up.
          _exit(0);
        }
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

// Codes 2 to 5 again tell which step failed. The output is drained before the signal is raised,
// and the kit's block is closed before the last read, so that the checks see only what was sent
// while stopping.
TEST(TerminalScreenSignals, SigtermStillRestoresTheTerminal) {
  // SIGTERM asks the program to stop; the terminal is alive and gets its modes back.
  EXPECT_EXIT(
      {
        Pty pty;
        TerminalOptions o = On(pty);
        o.installSignalHandlers = true;
        {
          ScreenKit kit = MakeTerminalScreen(o);
          std::vector<uint8_t> saved(3840);
          SaveScreenRect(kit, 1, 1, 80, 24, false, saved);
          WriteAt(kit, "memo pad", 11, 3, 0x07);
          FlushScreen(kit);
          pty.Drain();
          raise(SIGTERM);
          try {
            // The signal is already pending, so this throws without waiting for a key. Reaching
            // the next line would mean that SIGTERM had been missed.
            WaitForKey(kit, 60000);
            _exit(2);
          } catch (const TerminalGone&) {
          }
          RestoreScreenRect(kit, 1, 1, 80, 24, saved);
        }
        std::string bye = pty.Drain();
        if (!Has(bye, "\x1b[?1049l")) _exit(3);
        if (!Has(bye, "\x1b[>4;0m\x1b[<u")) _exit(4);
        if (!Has(bye, "\x1b[?7h")) _exit(5);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vor
