#include "screen/terminal_charset.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <curses.h>
#include <term.h>

namespace vor {

namespace {

std::string Lower(std::string_view s) {
  std::string l(s);
  std::transform(l.begin(), l.end(), l.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return l;
}

bool IsUtf8Locale(std::string_view locale) {
  const std::string l = Lower(locale);
  return l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos;
}

bool IsCp437Terminal(std::string_view term) {
  const std::string t = Lower(term);
  for (std::string_view name : kCp437Terminals) {
    if (t == name) return true;
    if (t.size() > name.size() && t.compare(0, name.size(), name) == 0 && t[name.size()] == '-')
      return true;
  }
  return false;
}

// The nearest ASCII letter of each CP437 byte.
constexpr char kAscii[257] =
    // 0x00-0x1F: the graphic glyphs (faces, suits, bullet, arrows ...)
    " oo****.#ooo+dd*><|!PS-|^v><L-^v"
    // 0x20-0x7F: ASCII itself, 0x7F the house
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    // 0x80-0xAF: accented letters, currency, punctuation
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>"
    // 0xB0-0xDF: shades, lines and blocks
    "###|++++++|+++++++++-++++++++=+++++++++++++#_||\""
    // 0xE0-0xFF: Greek letters, mathematics, the small square
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
static_assert(sizeof kAscii == 257);

// The VT100 line-drawing letter of a CP437 byte (0: none). Double lines have no VT100
// form and are drawn single.
char AcsLetter(std::uint8_t ch) {
  switch (ch) {
    case 0xB0: case 0xB1: case 0xB2: return 'a';  // shades: the checker board
    case 0xB3: case 0xBA: return 'x';
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: return 'u';
    case 0xB7: case 0xB8: case 0xBB: case 0xBF: return 'k';
    case 0xBC: case 0xBD: case 0xBE: case 0xD9: return 'j';
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return 'm';
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: return 't';
    case 0xC4: case 0xCD: return 'q';
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return 'n';
    case 0xC9: case 0xD5: case 0xD6: case 0xDA: return 'l';
    case 0xDB: return '0';  // the full block
    case 0x04: return '`';  // the diamond
    case 0xF8: return 'f';  // degree
    case 0xF1: return 'g';  // plus or minus
    case 0x07: case 0xF9: case 0xFA: return '~';  // bullets
    case 0xF3: return 'y';  // less or equal
    case 0xF2: return 'z';  // greater or equal
    case 0xE3: return '{';  // pi
    case 0x9C: return '}';  // pound sign
    default: return 0;
  }
}

}  // namespace

GlyphMode ChooseGlyphMode(TerminalOptions::Charset requested, bool doorMode,
                          std::string_view locale, std::string_view term,
                          std::string_view setting) {
  switch (requested) {
    case TerminalOptions::Charset::Utf8: return GlyphMode::Utf8;
    case TerminalOptions::Charset::Cp437: return GlyphMode::Cp437;
    case TerminalOptions::Charset::Ascii: return GlyphMode::Ascii;
    case TerminalOptions::Charset::Auto: break;
  }
  if (doorMode) return GlyphMode::Cp437;
  const std::string wanted = Lower(setting);
  if (wanted == "cp437") return GlyphMode::Cp437;
  if (wanted == "utf-8" || wanted == "utf8") return GlyphMode::Utf8;
  if (wanted == "ascii") return GlyphMode::Ascii;
  if (IsUtf8Locale(locale)) return GlyphMode::Utf8;
  if (IsCp437Terminal(term)) return GlyphMode::Cp437;
  return GlyphMode::Ascii;
}

std::string EnvironmentLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

AlternateCharset LoadAlternateCharset(std::string_view term) {
  AlternateCharset acs;
  if (term.empty()) return acs;
  const std::string name(term);
  int err = 0;
  // Looks the description up without touching the terminal, as the colour test does.
  if (setupterm(name.c_str(), 2, &err) != OK) return acs;
  const char* pairs = tigetstr(const_cast<char*>("acsc"));
  const char* enter = tigetstr(const_cast<char*>("smacs"));
  const char* exit = tigetstr(const_cast<char*>("rmacs"));
  auto usable = [](const char* s) { return s != nullptr && s != (char*)-1 && *s != '\0'; };
  if (usable(pairs) && usable(enter) && usable(exit)) {
    acs.enter = enter;
    acs.exit = exit;
    for (const char* p = pairs; p[0] != '\0' && p[1] != '\0'; p += 2) {
      const unsigned char letter = static_cast<unsigned char>(p[0]);
      if (letter < 128) acs.glyph[letter] = p[1];
    }
    acs.available = true;
  }
  del_curterm(cur_term);
  cur_term = nullptr;
  return acs;
}

char NearestAscii(std::uint8_t ch) { return kAscii[ch]; }

void AppendAsciiGlyph(std::string& out, std::uint8_t ch, const AlternateCharset& acs,
                      bool& inAlternate) {
  const char letter = AcsLetter(ch);
  const char drawn = letter != 0 && acs.available ? acs.glyph[std::size_t(letter)] : 0;
  if (drawn != 0) {
    if (!inAlternate) {
      out += acs.enter;
      inAlternate = true;
    }
    out += drawn;
    return;
  }
  if (inAlternate) {
    out += acs.exit;
    inAlternate = false;
  }
  out += NearestAscii(ch);
}

}  // namespace vor
