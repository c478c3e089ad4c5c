// Internal to the engine: the eight field-name hash methods, inline so that the lookup
// of every field of every record costs no call. HashFieldName (dbf_table.h) is the public
// face of the same sums.
//
// Methods 2 and 5 to 8 are all sums of c x Mul[i] + Add[i] over the name's bytes c, so one
// loop with the method's two rows does them all (the Add part is a prefix sum by length).
// Methods 1, 3 and 4 read the name padded to 10 bytes with NULs: they are sums of the
// little-endian words of the padded name, which the same loop assembles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/engine_settings.h"

namespace engine::detail {

inline constexpr std::array<int32_t, 10> HashA = {47, 43, 37, 23, 19, 17, 13, 11, 7, 5};
inline constexpr std::array<int32_t, 10> HashB = {5, 7, 11, 13, 17, 19, 23, 37, 43, 47};

struct HashRows {
  std::array<int32_t, 10> Mul{};
  std::array<int32_t, 11> AddPrefix{};  // sum of Add[0 .. len)
};

// Rows for methods 0 to 8 (0, 1, 3 and 4 have none).
constexpr std::array<HashRows, 9> MakeHashRows() {
  std::array<HashRows, 9> rows{};
  for (int i = 0; i < 10; ++i) {
    const int32_t add[9] = {0, 0, -47 * (10 - i), 0, 0, -47 * HashA[i], -47 * HashB[i], HashA[i], 0};
    const int32_t mul[9] = {0, 0, 10 - i, 0, 0, HashA[i], HashB[i], 1, HashA[i]};
    for (int m = 0; m < 9; ++m) {
      rows[m].Mul[i] = mul[m];
      rows[m].AddPrefix[i + 1] = rows[m].AddPrefix[i] + add[m];
    }
  }
  return rows;
}
inline constexpr std::array<HashRows, 9> Rows = MakeHashRows();

inline uint8_t NoFold(uint8_t c) { return c; }
inline uint8_t FoldUpper(uint8_t c) { return uint8_t(c - 'a') < 26 ? uint8_t(c - 32) : c; }

// A name as two little-endian words, NUL-padded: bytes 0-7, then bytes 8-9 with the
// length in the top byte. Names of equal words are equal names.
struct NameWords {
  uint64_t W0 = 0, W1 = 0;
};

// The signed remainder by HashModulus of the method's sum over the first len (at most 10)
// bytes of name, each passed through Fold; the folded name's words go to words. One pass
// makes the lookup key and its hash together. Method 0 or above 8 gives 0.
template <uint8_t (*Fold)(uint8_t)>
inline int32_t HashKey(const char* name, int len, int method, NameWords& words) {
  if (method < 0 || method > 8) method = 0;
  const HashRows& r = Rows[std::size_t(method)];
  int32_t dot = 0;
  uint64_t w0 = 0, w1 = 0;
  for (int i = 0; i < len; ++i) {
    const uint8_t c = Fold(uint8_t(name[i]));
    if (i < 8) {
      w0 |= uint64_t(c) << (8 * i);
    } else {
      w1 |= uint64_t(c) << (8 * (i - 8));
    }
    dot += int32_t(c) * r.Mul[std::size_t(i)];
  }
  words.W0 = w0;
  words.W1 = w1 | uint64_t(len) << 56;
  int32_t sum;
  switch (method) {
    case 1:
      sum = int16_t(uint16_t(w0 + (w0 >> 16) + (w0 >> 32) + (w0 >> 48) + w1));
      break;
    case 3:
      sum = int32_t(uint32_t(w0) + uint32_t(w0 >> 32) + uint32_t(int32_t(int16_t(uint16_t(w1)))));
      break;
    case 4:
      // Bytes 7-10 (1-based) are w0's top two bytes and w1's two.
      sum = int32_t(uint32_t(w0) + (uint32_t(w0 >> 48) | uint32_t(uint16_t(w1)) << 16) +
                    uint32_t(int32_t(int16_t(uint16_t(w0 >> 32)))));
      break;
    case 0:
      return 0;
    default:
      sum = dot + r.AddPrefix[std::size_t(len)];
      break;
  }
  return sum % HashModulus;  // truncating: the remainder keeps the sum's sign
}

}  // namespace engine::detail
