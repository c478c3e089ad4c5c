// String and block operations on CP437 texts.
#include "screen/text_ops.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace vor {

std::string TrimRight(std::string_view s) {
  // The cast in the loop matters where char is signed: CP437 letters from 0x80 up would be
  // negative there, count as at most 32 and be trimmed.
  size_t n = s.size();
  while (n > 0 && uint8_t(s[n - 1]) <= 32) --n;
  return std::string(s.substr(0, n));
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && uint8_t(s[i]) <= 32) ++i;
  return std::string(s.substr(i));
}

uint8_t UpperChar(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return uint8_t(ch - 32);
  switch (ch) {  // the CP437 small letters that have a capital in the code page
    case 0x81: return 0x9A;  // u umlaut
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a umlaut
    case 0x86: return 0x8F;  // a ring
    case 0x87: return 0x80;  // c cedilla
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o umlaut
    case 0xA4: return 0xA5;  // n tilde
    default: return ch;
  }
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(UpperChar(uint8_t(c)));
  return out;
}

std::string PadRight(std::string_view s, int width, char fill) {
  std::string out(s);
  // The width is checked before the cast, as a negative one would turn into a huge size_t.
  if (width > 0 && out.size() < size_t(width)) out.append(size_t(width) - out.size(), fill);
  return out;
}

// A value wider than width is written in full. For -42 and width 6 the digits take 3 characters,
// so 3 blanks go before them.
void AppendRightAligned(std::string& out, long value, int width) {
  // Room for a 64-bit value with its sign (20 characters), so to_chars cannot run out. It writes
  // no closing NUL, hence the length taken from r.ptr.
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  const size_t n = size_t(r.ptr - digits);
  if (width > 0 && n < size_t(width)) out.append(size_t(width) - n, ' ');
  out.append(digits, n);
}

namespace {

bool ParseSigned(std::string_view s, long long lo, long long hi, long long& value) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= n) return false;
  long long v = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // The digits are gathered without their sign, so hi + 1 must pass here: for int16_t, -32768
    // reaches 32768 and is negated to lo, while a plain 32768 fails the range check below.
    if (v > hi + 1) return false;  // stops growing long before it could overflow
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  value = v;
  return true;
}

}  // namespace

bool ParseInteger(std::string_view s, int16_t& value) {
  long long v;
  if (!ParseSigned(s, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), v))
    return false;
  value = int16_t(v);
  return true;
}

bool ParseLong(std::string_view s, int32_t& value) {
  long long v;
  if (!ParseSigned(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
    return false;
  value = int32_t(v);
  return true;
}

int FindBytes(std::string_view haystack, std::string_view needle) {
  // find would report an empty needle at position 0.
  if (needle.empty()) return -1;
  size_t pos = haystack.find(needle);
  return pos == std::string_view::npos ? -1 : int(pos);
}

int CompareBlocks(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  // The result is a position, not an order as from memcmp. For n = 0 it is -1 and neither block is
  // read.
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return int(i);
  return -1;
}

}  // namespace vor
