// String and block operations on CP437 texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vor {

std::string TrimRight(std::string_view s);  // drops trailing characters 0-32
std::string TrimLeft(std::string_view s);   // drops leading characters 0-32
// a-z and the CP437 accented letters that have capitals (ä Ä, é É, ñ Ñ ...).
std::string UpperCase(std::string_view s);
uint8_t UpperChar(uint8_t ch);
// Appends fill up to width characters; a longer text is returned unchanged.
std::string PadRight(std::string_view s, int width, char fill = ' ');
// Appends value in decimal, blanks before it up to width characters: what printf's "%*ld"
// writes, without its cost.
void AppendRightAligned(std::string& out, long value, int width);

// Decimal with optional sign, leading and trailing blanks allowed. False (value untouched)
// for empty text, other characters, or a value out of range.
bool ParseInteger(std::string_view s, int16_t& value);
bool ParseLong(std::string_view s, int32_t& value);

// Position (from 0) of the first occurrence of needle in haystack; −1 when there is none
// or the needle is empty.
int FindBytes(std::string_view haystack, std::string_view needle);
// −1 when the n bytes are equal, else the position (from 0) of the first difference.
int CompareBlocks(const void* a, const void* b, size_t n);

}  // namespace vor
