// Internal to the engine: the table's read buffer and record positions, shared by the
// record operations and CloseTable.
#pragma once

#include <cstdint>

#include "engine/dbf_table.h"

namespace engine {

// Byte offset of record n (1-based).
inline int64_t RecordOffset(const DbfTable& t, int32_t n) {
  return int64_t(t.HeaderLength()) + (int64_t(n) - 1) * t.RecordLength();
}

// Reads records from n into the buffer (BufCapacity of them, or the rest of the table).
// 100 when the file ends first. On any failure the window is dropped (BufCount 0), so no
// read is ever served from a half-filled buffer.
int16_t FillReadBuffer(DbfTable& t, int32_t n);

// Writes the BufCount buffered records to the file from record first; clears BufDirty
// when that succeeded.
int16_t FlushReadBuffer(DbfTable& t, int32_t first);

}  // namespace engine
