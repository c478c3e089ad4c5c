// Build constants and process-wide settings of the table engine.
//
// MaxFields is fixed per build by the compile definition VOR_MAX_FIELDS (256 for vorlan,
// 128 for vorpack); the hash table, its modulus, the first overflow slot and the largest
// field count all follow from it. The run-time settings are read by OpenTable and the
// record operations; both programs use the defaults, tests change them.
#pragma once

#include <cstdint>

#ifndef VOR_MAX_FIELDS
#define VOR_MAX_FIELDS 256
#endif

namespace engine {

inline constexpr int MaxFields = VOR_MAX_FIELDS;
static_assert(MaxFields >= 2 && MaxFields <= 256, "field numbers must fit the 8-bit count");

inline constexpr int HashModulus = MaxFields - 1;          // 255 or 127
inline constexpr int HashSlotCount = 2 * MaxFields + 1;    // slots 0 .. 2 * MaxFields
inline constexpr int FirstOverflowSlot = 2 * MaxFields;    // overflow slots go downward
inline constexpr int LargestFieldCount = MaxFields - 1;    // 255 or 127

// Largest number of bytes one memo occupies with its end mark, and read for one memo.
inline constexpr int32_t MaxMemoSize = 8192;
inline constexpr int32_t MemoBlockSize = 512;

// Read buffer strategies.
inline constexpr uint8_t BufferForward = 0;
inline constexpr uint8_t BufferCentred = 1;

// Record position that asks AddRecord to append.
inline constexpr int32_t AppendMark = -1;

struct EngineSettings {
  int32_t BufferRecords = 0;   // capacity in records; 0: derive it from BufferBytes
  int32_t BufferBytes = 0;     // budget in bytes when BufferRecords is 0
  uint8_t BufferStrategy = BufferForward;
  bool WriteThrough = true;    // every record write goes to the file at once
};

// The one process-wide instance. Change it only before opening tables; a handle copies
// the buffer settings at open, WriteThrough is consulted on every write.
EngineSettings& Settings();

}  // namespace engine
