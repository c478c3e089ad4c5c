// How the cells' code-page-437 bytes reach a terminal.
//
// Three ways, chosen once when the terminal back end starts:
//   Utf8   each byte as its glyph in UTF-8 (a local terminal in a UTF-8 locale);
//   Cp437  the raw bytes, the glyphs below 0x20 and 0x7F as printable look-alikes (a
//          door line, which bulletin-board systems expect to carry code page 437, or a
//          code-page-437 terminal);
//   Ascii  a local terminal in any other locale (LANG=C, Latin-1 ...): the frames and
//          the other line-drawing glyphs in the terminal's alternate character set
//          (terminfo acsc, smacs, rmacs), everything else as its nearest ASCII letter.
//
// The rule for Auto: a door line gets Cp437. Locally VORLAN_CHARSET decides when it is
// set (cp437, utf-8 or ascii, in any letter case); otherwise a UTF-8 locale (the first
// of LC_ALL, LC_CTYPE and LANG that is set) gets Utf8, a TERM that names a
// code-page-437 terminal (kCp437Terminals) gets Cp437, and the rest Ascii.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen_kit.h"

namespace vor {

enum class GlyphMode { Utf8, Cp437, Ascii };

// TERM names of terminals that show code page 437: ANSI.SYS and the ANSI-BBS family,
// and the PC console descriptions. A name counts when it is one of these or starts with
// one followed by '-' (pcansi-25, ansi-bbs-m, ansi-mono).
inline constexpr std::array<std::string_view, 6> kCp437Terminals = {
    "ansi", "ansi-bbs", "pcansi", "pc3", "ansi.sys", "cons25"};

// The mode for a terminal; the strings are the values of the locale variables (the
// first set of LC_ALL, LC_CTYPE, LANG), TERM and VORLAN_CHARSET (empty when unset).
GlyphMode ChooseGlyphMode(TerminalOptions::Charset requested, bool doorMode,
                          std::string_view locale, std::string_view term,
                          std::string_view setting);

// The locale the environment names (the first of LC_ALL, LC_CTYPE, LANG that is set).
std::string EnvironmentLocale();

// The alternate character set of a terminal, from its terminfo description: the
// sequences that switch it on and off and, for each VT100 line-drawing letter ('q' for
// the horizontal line, 'l' for the upper left corner ...), the byte the terminal draws
// it with (0: not offered). A TERM without a description, or one without acsc, smacs
// and rmacs, has none: everything is then drawn in ASCII.
struct AlternateCharset {
  bool available = false;
  std::string enter, exit;
  std::array<char, 128> glyph{};
};
AlternateCharset LoadAlternateCharset(std::string_view term);

// Appends a CP437 byte for an Ascii-mode terminal: through the alternate character set
// where the byte has a line-drawing glyph and the terminal offers it (switching the set
// on or off as needed, which inAlternate tracks), else its nearest ASCII letter.
void AppendAsciiGlyph(std::string& out, std::uint8_t ch, const AlternateCharset& acs,
                      bool& inAlternate);

// The nearest ASCII letter of a CP437 byte (frames as + - = |, é as e, the bullet as .).
char NearestAscii(std::uint8_t ch);

}  // namespace vor
