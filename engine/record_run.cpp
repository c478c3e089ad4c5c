// Runs of records in one read (see record_run.h).
#include "engine/record_run.h"

#include "engine/read_buffer.h"

namespace engine {

int16_t GetRecordRun(DbfTable* table, int32_t first, int32_t count, std::span<uint8_t> out,
                     std::span<int16_t> statuses) {
  if (table == nullptr || table->Marker != TableOpenMark) return ErrNotOpen;
  DbfTable& t = *table;
  const size_t len = t.RecordLength();
  // Summed in 64 bits, since first 2147483647 with count 2 would overflow int32_t before the
  // comparison.
  if (count < 1 || first < 1 || int64_t(first) + count - 1 > int64_t(t.RecCount))
    return ErrRecordRange;
  // Dividing counts whole records without a product that could wrap: 250 bytes at length 100 hold
  // 2, so count 3 is refused.
  if (out.size() / len < size_t(count) || statuses.size() < size_t(count))
    return ErrBufferTooSmall;
  // The read below bypasses the buffer, so without this flush out would get the file's older
  // bytes.
  if (t.BufDirty) {
    const int16_t code = FlushReadBuffer(t, t.BufFirst);
    if (code != 0) return code;
  }
  const int16_t code = FileReadExact(t.File, RecordOffset(t, first), out.data(), size_t(count) * len);
  if (code != 0) return code;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t flag = out[size_t(i) * len];
    statuses[size_t(i)] = flag == ' ' ? StatusActive : flag == '*' ? StatusDeleted : StatusInvalid;
  }
  // Reached only on success; a failed run leaves CurrentRec alone.
  t.CurrentRec = first + count - 1;
  return 0;
}

}  // namespace engine
