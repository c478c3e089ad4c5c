// Whole records by number: read through the read buffer, write-through on every write,
// append and insert with the end marks, the delete flag, the header re-read, and the
// packer's removal. The buffer never holds an image the file does not: a failed fill or
// a failed write-through drops the window, so the next read comes from the file.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/dbf_table.h"
#include "engine/read_buffer.h"

namespace engine {

namespace {

constexpr uint8_t EndMark = 0x1A;
constexpr int EndMarksAfterAppend = 5;
// Buffers beyond this are refused as out of memory; the programs use one record.
constexpr int64_t LargestReadBuffer = int64_t(64) << 20;

bool IsOpen(const DbfTable* t) { return t != nullptr && t->Marker == TableOpenMark; }

int16_t StatusOf(const uint8_t* record) {
  if (record[0] == ' ') return StatusActive;
  if (record[0] == '*') return StatusDeleted;
  return StatusInvalid;
}

// The last record of a window of count records from first (64-bit sum: a damaged count
// near 2^31 must not overflow).
int32_t LastOf(int32_t first, int32_t count) {
  return int32_t(std::clamp<int64_t>(int64_t(first) + count - 1,
                                     std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

void DropWindow(DbfTable& t) {
  t.BufCount = 0;
  t.BufLast = LastOf(t.BufFirst, 0);
  t.BufDirty = false;
}

void SetHeaderCount(DbfTable& t, int32_t count) {
  uint32_t c = uint32_t(count);
  for (int i = 0; i < 4; ++i) t.Header[4 + i] = uint8_t(c >> (8 * i));
  t.HeaderDirty = true;
}

int16_t WriteHeaderCopy(DbfTable& t) {
  int16_t code = FileWrite(t.File, 0, t.Header.data(), HeaderSize);
  if (code == 0) t.HeaderDirty = false;
  return code;
}

// Moves the window so that it holds record n, as a read of n does. n outside the table
// leaves an empty window starting behind the last record.
int16_t MoveWindow(DbfTable& t, int32_t n) {
  if (t.BufDirty) {
    int16_t code = FlushReadBuffer(t, t.BufFirst);
    if (code != 0) return code;
  }
  if (n < 1 || n > t.RecCount) {
    t.BufFirst = LastOf(t.RecCount, 2);
    DropWindow(t);
    return ErrRecordRange;
  }
  int32_t start = n;
  if (t.BufStrategy == BufferCentred) {
    start = std::max<int32_t>(1, n - t.BufCapacity / 2);
    int64_t end = int64_t(start) + t.BufCapacity - 1;
    if (end > t.RecCount) {
      end = t.RecCount;
      start = int32_t(std::max<int64_t>(1, end - t.BufCapacity + 1));
    }
  }
  int16_t code = FillReadBuffer(t, start);
  if (code != 0) return code;
  t.BufFirst = start;
  t.BufLast = LastOf(start, t.BufCount);
  return 0;
}

// After record n was taken out of the count again (or never counted): an end mark over its
// flag, and the file cut behind that mark when nothing but that record and its end marks
// follows, so its bytes never read as a record behind the count (a checker would take it
// back into the log). The first failing call's code; the count stays lowered either way.
int16_t EndFileAtCount(DbfTable& t, int32_t n) {
  const int64_t at = RecordOffset(t, n);
  int64_t size = 0;
  int16_t code = FileSize(t.File, size);
  if (code != 0 || size <= at) return code;
  static const uint8_t mark = EndMark;
  code = FileWrite(t.File, at, &mark, 1);
  if (code == 0 && size <= at + t.RecordLength() + EndMarksAfterAppend)
    code = FileTruncate(t.File, at + 1);
  return code;
}

bool InWindow(const DbfTable& t, int32_t n) {
  return n >= t.BufFirst && int64_t(n) < int64_t(t.BufFirst) + t.BufCount;
}

uint8_t* Slot(DbfTable& t, int32_t n) {
  return t.ReadBuffer.data() + size_t(n - t.BufFirst) * t.RecordLength();
}

}  // namespace

int16_t FillReadBuffer(DbfTable& t, int32_t n) {
  int64_t remaining = int64_t(t.RecCount) - n + 1;
  int32_t count = remaining >= t.BufCapacity ? t.BufCapacity : int32_t(std::max<int64_t>(0, remaining));
  t.BufFirst = n;
  int16_t code = FileReadExact(t.File, RecordOffset(t, n), t.ReadBuffer.data(),
                               size_t(count) * t.RecordLength());
  if (code != 0) {
    DropWindow(t);
    return code;
  }
  t.BufCount = count;
  t.BufLast = LastOf(n, count);
  return 0;
}

int16_t FlushReadBuffer(DbfTable& t, int32_t first) {
  int16_t code = FileWrite(t.File, RecordOffset(t, first), t.ReadBuffer.data(),
                           size_t(t.BufCount) * t.RecordLength());
  if (code == 0) t.BufDirty = false;
  return code;
}

int16_t SetupReadBuffer(DbfTable* table, int32_t records, int32_t bytes, uint8_t strategy) {
  if (!IsOpen(table)) return ErrNotOpen;
  DbfTable& t = *table;
  const int32_t len = t.RecordLength();
  t.BufStrategy = strategy;
  t.BufCapacity = records > 0 ? records : std::max(bytes, len) / len;
  if (int64_t(t.BufCapacity) * len > LargestReadBuffer) return ErrNoMemory;
  t.BufSize = uint32_t(t.BufCapacity) * uint32_t(len);
  try {
    t.ReadBuffer.assign(t.BufSize, 0);
  } catch (const std::bad_alloc&) {
    return ErrNoMemory;
  }
  t.BufFirst = 1;
  t.BufCount = std::min(t.BufCapacity, t.RecCount);
  t.BufLast = LastOf(t.BufFirst, t.BufCount);
  int16_t code = FileReadExact(t.File, t.HeaderLength(), t.ReadBuffer.data(),
                               size_t(t.BufCount) * len);
  if (code != 0) {
    t.ReadBuffer.clear();
    t.ReadBuffer.shrink_to_fit();
    DropWindow(t);
  }
  return code;
}

int16_t GetRecord(DbfTable* table, int32_t n, std::span<uint8_t> record, int16_t& status) {
  status = StatusInvalid;
  if (!IsOpen(table)) return ErrNotOpen;
  DbfTable& t = *table;
  const size_t len = t.RecordLength();
  if (record.size() < len) return ErrBufferTooSmall;
  if (n < 1 || n > t.RecCount) {
    MoveWindow(t, n);
    std::memset(record.data(), 0, len);
    return ErrRecordRange;
  }
  t.CurrentRec = n;
  const bool shared = t.ShareFlags != ShareSingle;
  int16_t code = 0;
  if ((shared && Settings().WriteThrough) || !InWindow(t, n)) code = MoveWindow(t, n);
  if (code == 0) std::memcpy(record.data(), Slot(t, n), len);
  status = StatusOf(record.data());
  return code;
}

namespace {

// PutRecord; with marks, the end marks go out in the same write, directly behind the record.
int16_t PutRecordImpl(DbfTable& t, int32_t n, std::span<const uint8_t> record, bool marks) {
  const size_t len = t.RecordLength();
  if (record.size() < len) return ErrBufferTooSmall;
  if (n < 1 || int64_t(n) > int64_t(t.RecCount) + 1) return ErrRecordRange;

  if (n < t.BufFirst || int64_t(n) >= int64_t(t.BufFirst) + t.BufCapacity) MoveWindow(t, n);
  // Keep the window one unbroken run: a slot past its end starts a new window at n.
  if (n < t.BufFirst || n - t.BufFirst > t.BufCount || n - t.BufFirst >= t.BufCapacity) {
    t.BufFirst = n;
    t.BufCount = 0;
  }
  std::memcpy(Slot(t, n), record.data(), len);
  if (n - t.BufFirst == t.BufCount) ++t.BufCount;
  t.BufLast = LastOf(t.BufFirst, t.BufCount);
  t.BufDirty = true;

  if (Settings().WriteThrough) {
    int16_t code;
    if (marks) {
      uint8_t* out = t.ScratchRecord(len + EndMarksAfterAppend);
      if (out == nullptr) {
        code = ErrNoMemory;
      } else {
        std::memcpy(out, record.data(), len);
        std::memset(out + len, EndMark, EndMarksAfterAppend);
        code = FileWrite(t.File, RecordOffset(t, n), out, len + EndMarksAfterAppend);
      }
    } else {
      code = FileWrite(t.File, RecordOffset(t, n), record.data(), len);
    }
    t.BufDirty = false;
    if (code != 0) {
      DropWindow(t);
      return code;
    }
  }
  t.CurrentRec = n;
  return 0;
}

}  // namespace

int16_t PutRecord(DbfTable* table, int32_t n, std::span<const uint8_t> record) {
  if (!IsOpen(table)) return ErrNotOpen;
  return PutRecordImpl(*table, n, record, false);
}

int16_t AddRecord(DbfTable* table, int32_t position, std::span<const uint8_t> record) {
  if (!IsOpen(table)) return ErrNotOpen;
  DbfTable& t = *table;
  const bool writeThrough = Settings().WriteThrough;
  static const uint8_t marks[EndMarksAfterAppend] = {EndMark, EndMark, EndMark, EndMark, EndMark};

  if (position == AppendMark) {
    if (t.RecCount == std::numeric_limits<int32_t>::max()) return ErrRecordRange;
    if (record.size() < t.RecordLength()) return ErrBufferTooSmall;
    int16_t code = CheckRecordCount(table);
    if (code != 0) return code;
    const int32_t n = t.RecCount + 1;
    // The five end marks directly behind the record, then the raised count.
    code = PutRecordImpl(t, n, record, writeThrough);
    if (code != 0) return code;
    if (!writeThrough) {
      SetHeaderCount(t, t.HeaderRecCount() + 1);
      t.RecCount = n;
      return 0;
    }
    // A header write that fails leaves the handle as it was, and the old header is
    // written back over whatever part of the new one reached the file: the record is not
    // counted, and its bytes are ended so that they never read as a record behind the count.
    const std::array<uint8_t, HeaderSize> header = t.Header;
    const bool dirty = t.HeaderDirty;
    SetHeaderCount(t, t.HeaderRecCount() + 1);
    code = WriteHeaderCopy(t);
    if (code != 0) {
      t.Header = header;
      if (FileWrite(t.File, 0, t.Header.data(), HeaderSize) == 0) EndFileAtCount(t, n);
      t.HeaderDirty = dirty;
      DropWindow(t);
      return code;
    }
    t.RecCount = n;
    t.CheckedCount = n;
    return 0;
  }

  if (position < 1 || position > t.RecCount) return ErrInsertRange;
  if (t.RecCount == std::numeric_limits<int32_t>::max()) return ErrInsertRange;
  if (record.size() < t.RecordLength()) return ErrBufferTooSmall;
  std::vector<uint8_t> temp;
  try {
    temp.resize(t.RecordLength());
  } catch (const std::bad_alloc&) {
    return ErrNoMemory;
  }
  const int32_t last = t.RecCount;
  for (int32_t i = last; i >= position; --i) {
    int16_t status;
    int16_t code = GetRecord(table, i, temp, status);
    if (code != 0) return code;
    code = PutRecord(table, i + 1, temp);
    if (code != 0) return code;
    if (i == last && writeThrough) {
      code = FileWrite(t.File, RecordOffset(t, i + 2), marks, sizeof marks);
      if (code != 0) return code;
    }
  }
  int16_t code = PutRecord(table, position, record);
  if (code != 0) return code;
  t.RecCount = last + 1;
  SetHeaderCount(t, t.HeaderRecCount() + 1);
  return writeThrough ? WriteHeaderCopy(t) : 0;
}

int16_t CheckRecordCount(DbfTable* table, int64_t sizeNow) {
  if (!IsOpen(table)) return ErrNotOpen;
  DbfTable& t = *table;
  // Files only grow under the lock: once seen holding RecCount records, they still do.
  if (t.CheckedCount >= 0 && t.CheckedCount == t.RecCount) return 0;
  // A header that counts more records than the file holds would put a new record behind
  // a hole that other dBASE readers refuse: never write there.
  int64_t size = sizeNow;
  if (size < 0) {
    int16_t code = FileSize(t.File, size);
    if (code != 0) return code;
  }
  if (size < RecordOffset(t, t.RecCount) + t.RecordLength()) return ErrCountPastEnd;
  t.CheckedCount = t.RecCount;
  return 0;
}

int16_t WithdrawLastRecord(DbfTable* table) {
  if (!IsOpen(table)) return ErrNotOpen;
  DbfTable& t = *table;
  if (t.RecCount < 1 || t.HeaderRecCount() < 1) return ErrRecordRange;
  const std::array<uint8_t, HeaderSize> header = t.Header;
  const bool dirty = t.HeaderDirty;
  SetHeaderCount(t, t.HeaderRecCount() - 1);
  int16_t code = WriteHeaderCopy(t);
  if (code != 0) {
    t.Header = header;
    t.HeaderDirty = dirty;
    return code;
  }
  t.RecCount -= 1;
  if (t.BufCount > 0 && t.BufLast > t.RecCount) DropWindow(t);
  return EndFileAtCount(t, t.RecCount + 1);
}

int16_t MarkRecordDeleted(DbfTable* table, int32_t n) {
  if (!IsOpen(table)) return ErrNotOpen;
  std::vector<uint8_t> temp;
  try {
    temp.resize(table->RecordLength());
  } catch (const std::bad_alloc&) {
    return ErrNoMemory;
  }
  int16_t status;
  int16_t code = GetRecord(table, n, temp, status);
  if (code != 0) return code;
  temp[0] = '*';
  return PutRecord(table, n, temp);
}

int16_t RefreshHeader(DbfTable* table) {
  if (!IsOpen(table)) return ErrNotOpen;
  DbfTable& t = *table;
  std::array<uint8_t, HeaderSize> h;
  size_t got = 0;
  int16_t code = FileRead(t.File, 0, h.data(), HeaderSize, got);
  if (code != 0) return code;
  if (got < size_t(HeaderSize)) return ErrShortHeader;
  if ((h[0] & 0x07) != 3) return ErrBadVersion;
  // The directory, the offsets and every record position were built from these.
  if (h[8] != t.Header[8] || h[9] != t.Header[9] || h[10] != t.Header[10] || h[11] != t.Header[11])
    return ErrHeaderChanged;
  int32_t count = int32_t(uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 |
                          uint32_t(h[7]) << 24);
  if (count < 0) return ErrBadRecordCount;
  t.Header = h;
  t.RecCount = count;
  t.HeaderDirty = false;
  return 0;
}

int16_t RemoveRecord(DbfTable* table, int32_t n) {
  if (!IsOpen(table)) return ErrNotOpen;
  DbfTable& t = *table;
  if (n < 1 || n > t.RecCount) return ErrInsertRange;
  std::vector<uint8_t> temp;
  try {
    temp.resize(t.RecordLength());
  } catch (const std::bad_alloc&) {
    return ErrNoMemory;
  }
  int16_t first = 0;
  for (int32_t i = n; i <= t.RecCount - 1; ++i) {
    int16_t status;
    int16_t code = GetRecord(table, i + 1, temp, status);
    if (code != 0) return code;
    code = PutRecord(table, i, temp);
    if (code != 0) return code;
    if (i == t.RecCount - 1) {
      static const uint8_t mark = EndMark;
      const int64_t behind = RecordOffset(t, i + 1);
      first = FileWrite(t.File, behind, &mark, 1);
      if (first == 0) first = FileTruncate(t.File, behind + 1);
    }
  }
  t.RecCount -= 1;
  SetHeaderCount(t, t.HeaderRecCount() - 1);
  int16_t code = WriteHeader(table);
  return first != 0 ? first : code;
}

int16_t WriteHeader(DbfTable* table) {
  if (!IsOpen(table)) return ErrNotOpen;
  return WriteHeaderCopy(*table);
}

}  // namespace engine
