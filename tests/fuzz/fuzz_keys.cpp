// Fuzz target: the key decoder. Any bytes from a terminal, decoded at once and as they
// would arrive one by one; nothing may crash or read past the input, a timed-out decode
// must use every byte, and the keys must not depend on how the bytes were split up.
//
// Input: [flags][terminal bytes]; flags bit 0: UTF-8 input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool utf8 = data[0] & 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const vor::KeyDecode whole = vor::DecodeKeys(bytes, utf8, true, false);
  if (whole.used != bytes.size()) __builtin_trap();
  const vor::KeyDecode waiting = vor::DecodeKeys(bytes, utf8, false, false);
  if (waiting.used > bytes.size()) __builtin_trap();

  // Byte by byte, as a slow line delivers them: keys come out as soon as they are whole,
  // and the tail is taken when the Escape wait runs out at the end.
  // A CR that ended one delivery makes the next one start after it (afterCr).
  std::string pending;
  std::vector<uint16_t> keys;
  bool afterCr = false;
  for (char c : bytes) {
    pending.push_back(c);
    vor::KeyDecode d = vor::DecodeKeys(pending, utf8, false, afterCr);
    if (d.used > pending.size()) __builtin_trap();
    keys.insert(keys.end(), d.keys.begin(), d.keys.end());
    pending.erase(0, d.used);
    if (d.used > 0) afterCr = d.endsWithCr;
  }
  vor::KeyDecode tail = vor::DecodeKeys(pending, utf8, true, afterCr);
  keys.insert(keys.end(), tail.keys.begin(), tail.keys.end());
  if (keys != whole.keys) __builtin_trap();
  for (uint16_t k : keys) (void)vor::KeyName(k);
  return 0;
}
