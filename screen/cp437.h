// Code page 437: the character set of every screen and file text of the system.
//
// The screen holds CP437 bytes. Locally they are shown as Unicode glyphs (including the
// graphic glyphs of 0x01-0x1F and 0x7F, which iconv keeps as control codes, hence our own
// table); on a door line they go out as raw CP437 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vor {

// Unicode code point of the glyph of a CP437 byte (0x00 gives U+0020, 0x07 U+2022 ...).
char32_t Cp437ToUnicode(uint8_t ch);

// CP437 byte showing the code point, or -1 when CP437 has no such glyph. Code points
// below 0x80 map to themselves; the graphic glyphs of 0x01-0x1F/0x7F are found as well.
int UnicodeToCp437(char32_t cp);

// Printable stand-in for a byte that a CP437 terminal takes as a control code
// (0x00-0x1F, 0x7F): e.g. 0x07 (bullet) gives 0xF9. Other bytes come back unchanged.
uint8_t Cp437PrintableSubstitute(uint8_t ch);

// Appends the UTF-8 form of a code point to out.
void AppendUtf8(std::string& out, char32_t cp);

// UTF-8 text of a CP437 string, every byte shown as its glyph.
std::string Utf8FromCp437(std::string_view cp437);

// CP437 string of a UTF-8 text; characters CP437 lacks (and broken UTF-8) become '?'.
// Lets program sources spell screen texts with their box characters: Cp437("╒═╕").
std::string Cp437FromUtf8(std::string_view utf8);
inline std::string Cp437(std::string_view utf8) { return Cp437FromUtf8(utf8); }

}  // namespace vor
