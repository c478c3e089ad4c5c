// Whether a terminal counts as a colour screen: from its terminfo entry where there is one,
// from its name where there is none (the usual case for bulletin-board TERM values).
#include <gtest/gtest.h>

#include "screen/terminal_colours.h"

TEST(TerminalColours, DescriptionThenNameDecide) {
  struct Case {
    const char* Term;
    bool DoorLine;
    bool Colours;
  } cases[] = {
      {"xterm-256color", false, true},  // terminfo: 256 colours
      {"vt100", false, false},          // terminfo: none
      {"ansi-bbs", false, true},        // no entry here; the name says ANSI
      {"no-such-terminal", false, false},
      {"", false, false},
      {"dumb", false, false},
      {"dumb", true, true},  // a door line is an ANSI caller, whatever TERM says
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Term);
    EXPECT_EQ(vor::TerminalShowsColours(c.Term, c.DoorLine), c.Colours);
  }
}
