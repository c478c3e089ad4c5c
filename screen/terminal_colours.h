// Whether the terminal a program runs on shows colours (vorlan: without M or C in the mode line,
// SelectColours uses the configured colours only on such a screen).
#pragma once

#include <string_view>

namespace vor {

// A door line counts as a colour screen (callers use ANSI terminals). Otherwise the
// terminal's description decides (8 colours or more); a TERM without one is judged by
// its name, and an empty TERM or "dumb" shows none.
bool TerminalShowsColours(std::string_view term, bool doorLine);

}  // namespace vor
