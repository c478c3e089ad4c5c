// Reading a run of consecutive records in one file read, for scans over the whole log
// (search, the text export). The record-at-a-time road is GetRecord (dbf_table.h).
#pragma once

#include <cstdint>
#include <span>

#include "engine/dbf_table.h"

namespace engine {

// Reads records first .. first + count - 1 into out, one after another, RecordLength()
// bytes each, with one positioned read of the data file, and gives the status of each
// (StatusActive, StatusDeleted, StatusInvalid, as GetRecord does) in statuses.
// A read buffer holding changes the file does not have yet is written out first; the
// read buffer itself is neither used nor moved. CurrentRec becomes the last record read.
// Codes: ErrNotOpen; ErrBufferTooSmall when out or statuses is too small (nothing read);
// ErrRecordRange when count < 1 or the run is not inside 1..RecCount (nothing read);
// the file's code when the read fails or the file ends first (out then undefined).
int16_t GetRecordRun(DbfTable* table, int32_t first, int32_t count, std::span<uint8_t> out,
                     std::span<int16_t> statuses);

}  // namespace engine
