#include "screen/terminal_colours.h"

#include <string>

#include <curses.h>
#include <term.h>

namespace vor {

bool TerminalShowsColours(std::string_view term, bool doorLine) {
  if (doorLine) return true;
  if (term.empty() || term == "dumb") return false;
  const std::string name(term);
  int err = 0;
  // Looks the description up without touching the terminal (no output, fd of stderr
  // only used for a size the program never asks for).
  if (setupterm(name.c_str(), 2, &err) == OK) {
    const int colours = tigetnum(const_cast<char*>("colors"));
    del_curterm(cur_term);
    cur_term = nullptr;
    return colours >= 8;
  }
  for (std::string_view hint : {"color", "ansi", "xterm", "linux", "screen", "tmux", "rxvt"})
    if (name.find(hint) != std::string::npos) return true;
  return false;
}

}  // namespace vor
