// Opening and closing a data file: header, field descriptors, field directory and the
// field-name hash. A file is checked before anything is read through it: a header too
// short, a negative count, a record length that cannot hold the fields, a field of
// length 0, a header length that cannot hold the descriptors, and MaxFields or more
// fields are refused with their own codes.
#include <algorithm>
#include <atomic>
#include <new>

#include "engine/dbf_table.h"
#include "engine/field_hash.h"
#include "engine/read_buffer.h"
#include "engine/region_lock.h"

namespace engine {

namespace {

constexpr int DescriptorSize = 32;
constexpr uint8_t DescriptorEnd = 0x0D;

struct HashBuild {
  int Collisions = 0;
};

// A directory name's hash with method, taken as the lookup takes it: a-z folded to A-Z,
// so that a name is found whatever the letter case the file spells it in.
int32_t FoldedHash(const std::string& name, int method) {
  detail::NameWords words;
  return detail::HashKey<detail::FoldUpper>(name.data(), int(std::min<size_t>(name.size(), 10)),
                                            method, words);
}

// One pass of the hash build with method over the directory's names.
HashBuild HashPass(DbfTable& t, int method) {
  HashBuild b;
  t.HashMethod = 0;
  t.HashTable.fill(0);
  int next = FirstOverflowSlot;
  const int n = int(t.FieldDir.size());
  for (int j = 1; j <= n; ++j) {
    int32_t h = FoldedHash(t.FieldDir[j - 1].Name, method);
    t.HashMethod = uint8_t(method);
    if (h < 0) h = -h;
    uint16_t s = t.HashTable[h];
    if (s == 0) {
      t.HashTable[h] = uint16_t(j);
    } else if (s >= MaxFields) {
      ++b.Collisions;
      t.HashTable[next--] = uint16_t(j);
    } else {
      ++b.Collisions;
      t.HashTable[h] = uint16_t(next);
      t.HashTable[next--] = s;
      t.HashTable[next--] = uint16_t(j);
    }
  }
  return b;
}

}  // namespace

int32_t DbfTable::HeaderRecCount() const {
  return int32_t(uint32_t(Header[4]) | uint32_t(Header[5]) << 8 | uint32_t(Header[6]) << 16 |
                 uint32_t(Header[7]) << 24);
}

uint8_t* DbfTable::ScratchRecord(size_t n) {
  if (Scratch.size() < n) {
    try {
      Scratch.resize(n);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return Scratch.data();
}

DbfTable::~DbfTable() {
  if (File.IsOpen()) FileClose(File);
}

int16_t ReadFieldDescriptors(DbfTable* table, uint16_t& recordLength, uint8_t& day,
                             uint8_t& month, uint8_t& year, uint8_t& count,
                             std::vector<FieldDescriptor>& directory) {
  if (table == nullptr || table->Marker != TableOpenMark) return ErrNotOpen;
  recordLength = table->RecordLength();
  year = table->Header[1];
  month = table->Header[2];
  day = table->Header[3];
  count = 0;
  directory.clear();
  // The descriptors as the header length says they lie, in one read, and the
  // terminator's slot with them; only a file whose header length is too small for its
  // descriptors needs further reads.
  const size_t wanted = std::clamp<size_t>(
      (size_t(std::max<int>(table->HeaderLength() - HeaderSize, 0)) / DescriptorSize + 1) *
          DescriptorSize,
      DescriptorSize, size_t(LargestFieldCount + 1) * DescriptorSize);
  std::vector<uint8_t> chunk;
  try {
    chunk.resize(wanted);
    directory.reserve(wanted / DescriptorSize);  // the log is reopened after every change
  } catch (const std::bad_alloc&) {
    return ErrNoMemory;
  }
  size_t got = 0, used = 0;
  for (int64_t at = HeaderSize;; at += DescriptorSize) {
    if (used + DescriptorSize > got) {
      if (got > 0 && got < chunk.size()) return 0;  // the file ended
      int16_t code = FileRead(table->File, at, chunk.data(), chunk.size(), got);
      if (code != 0) return code;
      used = 0;
    }
    if (used + DescriptorSize > got) return 0;  // no whole descriptor left before the end
    const uint8_t* slot = chunk.data() + used;
    used += DescriptorSize;
    if (slot[0] == DescriptorEnd) return 0;
    // The directory and the hash have room for field numbers below MaxFields only.
    if (directory.size() >= size_t(LargestFieldCount)) return ErrTooManyFields;
    FieldDescriptor d;
    size_t len = 0;
    while (len < 10 && slot[len] != 0) ++len;
    d.Name.assign(reinterpret_cast<const char*>(slot), len);
    d.Type = char(slot[11]);
    d.Length = slot[16];
    d.Decimals = d.Type == 'N' ? slot[17] : 0;
    directory.push_back(std::move(d));
    count = uint8_t(directory.size());
  }
}

int16_t BuildFieldDirectory(DbfTable* table) {
  if (table == nullptr || table->Marker != TableOpenMark) return ErrNotOpen;
  DbfTable& t = *table;
  std::vector<FieldDescriptor> dir;
  uint16_t recordLength;
  uint8_t day, month, year, count;
  int16_t code = ReadFieldDescriptors(table, recordLength, day, month, year, count, dir);
  if (code != 0) return code;

  uint32_t sum = 1;  // the delete flag
  for (const FieldDescriptor& d : dir) {
    if (d.Length == 0) return ErrBadFieldLength;
    sum += d.Length;
  }
  if (recordLength == 0 || recordLength < sum) return ErrBadRecordLength;
  if (t.HeaderLength() < HeaderSize + DescriptorSize * dir.size()) return ErrBadHeaderLength;

  t.FieldDir = std::move(dir);
  t.FieldCount = count;
  // The hash depends on the names alone: the log is reopened after every change, so the
  // table built for the same names last time is taken again.
  struct LastBuild {
    std::vector<std::string> Names;
    std::array<uint16_t, HashSlotCount> Table{};
    uint8_t Method = 0;
  };
  static thread_local LastBuild last;
  const bool same = last.Names.size() == t.FieldDir.size() &&
                    std::equal(last.Names.begin(), last.Names.end(), t.FieldDir.begin(),
                               [](const std::string& n, const FieldDescriptor& d) { return n == d.Name; });
  if (same) {
    t.HashTable = last.Table;
    t.HashMethod = last.Method;
  } else {
    // Eight trial passes, then the winner once more; ties go to the lower method.
    int best = 0, bestCollisions = MaxFields;
    for (int method = 1; method <= 8; ++method) {
      HashBuild b = HashPass(t, method);
      if (b.Collisions < bestCollisions) {
        best = method;
        bestCollisions = b.Collisions;
      }
    }
    HashPass(t, best);
    last.Names.clear();
    for (const FieldDescriptor& d : t.FieldDir) last.Names.push_back(d.Name);
    last.Table = t.HashTable;
    last.Method = t.HashMethod;
  }

  // The keys are the names folded to upper case, as the lookup folds the name it is given:
  // other tools write field names in lower case (the directory keeps them as written).
  t.FieldKeys.assign(t.FieldDir.size(), {});
  for (size_t i = 0; i < t.FieldDir.size(); ++i) {
    const std::string& name = t.FieldDir[i].Name;
    for (size_t k = 0; k < name.size(); ++k) {
      t.FieldKeys[i][k / 8] |= uint64_t(detail::FoldUpper(uint8_t(name[k]))) << (8 * (k % 8));
    }
    t.FieldKeys[i][1] |= uint64_t(name.size()) << 56;
  }
  t.FieldOffsets.assign(t.FieldDir.size(), 0);
  uint16_t offset = 1;
  for (size_t i = 0; i < t.FieldDir.size(); ++i) {
    t.FieldOffsets[i] = offset;
    offset = uint16_t(offset + t.FieldDir[i].Length);
  }
  return 0;
}

int16_t OpenTable(std::string_view name, int16_t mode, TablePtr& table) {
  table.reset();
  TablePtr t(new (std::nothrow) DbfTable);
  if (!t) return ErrNoMemory;
  // The DOS "shared" attribute bit has no meaning here; nothing to set.
  int16_t code = FileOpen(name, t->File);
  if (code != 0) return code;

  const bool shared = mode == 1 || mode == 2;
  if (shared) {
    t->ShareFlags = mode == 1 ? ShareMode1 : ShareMode2;
    t->LockFlags = 0;
    LockTable(t.get(), LockWait);
  }
  size_t got = 0;
  code = FileRead(t->File, 0, t->Header.data(), HeaderSize, got);
  if (shared) LockTable(t.get(), LockRelease);
  if (code != 0) return code;
  if (got < size_t(HeaderSize)) return ErrShortHeader;
  if ((t->Header[0] & 0x07) != 3) return ErrBadVersion;
  if (t->HeaderRecCount() < 0) return ErrBadRecordCount;

  t->CurrentRec = 0;
  t->Marker = TableOpenMark;
  static std::atomic<uint64_t> opens{0};
  t->OpenNumber = ++opens;
  t->RecCount = t->HeaderRecCount();
  t->ShareFlags = mode == 0 ? ShareSingle : mode == 1 ? ShareMode1 : ShareMode2;
  t->LockFlags = 0;
  t->BufFirst = 1;
  t->BufCount = 0;

  code = BuildFieldDirectory(t.get());
  if (code != 0) return code;
  t->HeaderDirty = false;
  t->BufDirty = false;
  const EngineSettings& s = Settings();
  code = SetupReadBuffer(t.get(), s.BufferRecords, s.BufferBytes, s.BufferStrategy);
  if (code != 0) return code;
  table = std::move(t);
  return 0;
}

namespace {

// A shared handle's pending header change, under the table lock: written only when it
// raises the count on disk; a lower or equal count would hide other users' records.
int16_t WritePendingSharedHeader(DbfTable& t) {
  const bool took = (t.LockFlags & TableLockHeld) == 0;
  if (took) {
    int16_t code = LockTable(&t, LockWait);
    if (code != 0) return code;
  }
  std::array<uint8_t, HeaderSize> disk{};
  size_t got = 0;
  int16_t code = FileRead(t.File, 0, disk.data(), HeaderSize, got);
  if (code == 0 && got < size_t(HeaderSize)) code = ErrShortHeader;
  if (code == 0) {
    const int32_t onDisk = int32_t(uint32_t(disk[4]) | uint32_t(disk[5]) << 8 |
                                   uint32_t(disk[6]) << 16 | uint32_t(disk[7]) << 24);
    if (onDisk >= 0 && onDisk < t.HeaderRecCount())
      code = FileWrite(t.File, 0, t.Header.data(), HeaderSize);
  }
  if (took) LockTable(&t, LockRelease);
  return code;
}

}  // namespace

int16_t CloseTable(TablePtr& table) {
  if (!table || table->Marker != TableOpenMark) return ErrNotOpen;
  DbfTable& t = *table;
  // Only a header change the file does not hold yet is written: with write-through on,
  // every count change was written under the caller's lock already. A shared handle
  // re-reads the count under the lock and never lowers it.
  if (t.HeaderDirty) {
    int16_t code = t.ShareFlags == ShareSingle ? FileWrite(t.File, 0, t.Header.data(), HeaderSize)
                                               : WritePendingSharedHeader(t);
    if (code != 0) return code;
    t.HeaderDirty = false;
  }
  if (t.BufDirty) {
    int16_t code = FlushReadBuffer(t, t.BufFirst);
    if (code != 0) return code;
  }
  int16_t code = FileClose(t.File);
  t.Marker = 0;
  table.reset();
  return code;
}

int16_t SyncTable(DbfTable* table) {
  if (table == nullptr || table->Marker != TableOpenMark) return ErrNotOpen;
  return FileSync(table->File);
}

}  // namespace engine
