// The eight field-name hash methods. Each sums over the name's bytes (0..255) and gives
// the remainder of the sum by HashModulus with the sign of the sum; callers take the
// absolute value. Methods 1, 3 and 4 read the name padded to 10 bytes with NULs.
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/dbf_table.h"

namespace engine {

namespace {

constexpr std::array<int32_t, 10> A = {47, 43, 37, 23, 19, 17, 13, 11, 7, 5};
constexpr std::array<int32_t, 10> B = {5, 7, 11, 13, 17, 19, 23, 37, 43, 47};

uint32_t Le32(const std::array<uint8_t, 10>& b, int at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// A 16-bit little-endian word, read as signed and widened with its sign.
uint32_t Le16Signed(const std::array<uint8_t, 10>& b, int at) {
  return uint32_t(int32_t(int16_t(uint16_t(b[at] | b[at + 1] << 8))));
}

}  // namespace

int32_t HashFieldName(std::string_view name, int method) {
  if (name.size() > 10) name = name.substr(0, 10);
  std::array<uint8_t, 10> padded{};
  for (size_t i = 0; i < name.size(); ++i) padded[i] = uint8_t(name[i]);
  const int len = int(name.size());

  int32_t sum = 0;
  switch (method) {
    case 1: {
      uint16_t w = 0;
      for (int i = 0; i < 10; i += 2) w = uint16_t(w + (padded[i] | padded[i + 1] << 8));
      sum = int16_t(w);
      break;
    }
    case 2:
      for (int i = 0; i < len; ++i) sum += (10 - i) * (int32_t(padded[i]) - 47);
      break;
    case 3:
      sum = int32_t(Le32(padded, 0) + Le32(padded, 4) + Le16Signed(padded, 8));
      break;
    case 4:
      sum = int32_t(Le32(padded, 0) + Le32(padded, 6) + Le16Signed(padded, 4));
      break;
    case 5:
      for (int i = 0; i < len; ++i) sum += (int32_t(padded[i]) - 47) * A[i];
      break;
    case 6:
      for (int i = 0; i < len; ++i) sum += (int32_t(padded[i]) - 47) * B[i];
      break;
    case 7:
      for (int i = 0; i < len; ++i) sum += int32_t(padded[i]) + A[i];
      break;
    case 8:
      for (int i = 0; i < len; ++i) sum += int32_t(padded[i]) * A[i];
      break;
    default:
      return 0;
  }
  return sum % HashModulus;  // truncating: the remainder keeps the sum's sign
}

}  // namespace engine
