// Fuzz target: a data file and a memo file from the input, opened and worked through the
// engine: records read, every field read and written, memos read, appended and rewritten,
// records appended, deleted and removed, locks tried. Files live in a private temporary
// directory; nothing may crash, read or write outside a buffer, or hang.
//
// Input: [options][data length, 2 bytes LE][data file bytes][memo file bytes]
//   options bit 0: shared open; bit 1: centred buffer; bits 2-4: buffer records (0-7);
//   bit 5: write-through off.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine/region_lock.h"

using namespace engine;

namespace {

// Never destroyed: the exit handler below still needs it.
const std::string& Dir() {
  static const std::string* dir = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    auto* path = new std::string(std::string(base) + "/vorfuzz-XXXXXX");
    if (mkdtemp(path->data()) == nullptr) abort();
    atexit([] {
      unlink((Dir() + "/VRN5.DBF").c_str());
      unlink((Dir() + "/VRN5.DBT").c_str());
      rmdir(Dir().c_str());
    });
    return path;
  }();
  return *dir;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) abort();
    done += size_t(n);
  }
  close(fd);
}

// Small enough that whole-table loops stay quick.
constexpr int32_t SmallTable = 64;

void Exercise(const std::string& dataPath, const std::string& memoPath, uint8_t options) {
  const int16_t mode = (options & 1) ? 1 : 0;
  TablePtr table;
  MemoPtr memo;
  OpenMemoFile(memoPath, mode, memo);
  if (OpenTable(dataPath, mode, table) != 0) {
    CloseMemoFile(memo);
    return;
  }
  DbfTable* t = table.get();
  LockTable(t, LockProbe);
  LockTable(t, LockOnce);
  std::vector<uint8_t> rec(t->RecordLength());
  std::vector<uint8_t> memoBuf(MaxMemoSize);
  const int32_t last = t->RecCount < SmallTable ? t->RecCount : SmallTable;
  for (int32_t n = 0; n <= last + 1; ++n) {
    int16_t status;
    if (GetRecord(t, n, rec, status) != 0) continue;
    char type;
    std::string value;
    for (const FieldDescriptor& d : t->FieldDir) {
      GetField(t, d.Name, type, rec, value);
      PutField(t, d.Name, type, rec, value + "xyz");
    }
    if (memo && GetField(t, "MEMOFLD", type, rec, value) == 0) {
      if (GetMemo(memo.get(), memoBuf, value) == 0) {
        // The text must end inside the buffer.
        size_t i = 0;
        while (memoBuf[i] != 0 && memoBuf[i] != MemoEndMark) {
          if (++i == memoBuf.size()) abort();
        }
        if (n == 1) RewriteMemo(memo.get(), memoBuf, value);
      }
    }
  }
  if (t->RecCount <= SmallTable) {
    std::fill(rec.begin(), rec.end(), ' ');
    AddRecord(t, AppendMark, rec);
    if (t->RecCount >= 1) {
      MarkRecordDeleted(t, 1);
      AddRecord(t, 1, rec);
      PutRecord(t, t->RecCount + 1, rec);
      RemoveRecord(t, 1);
      RemoveRecord(t, t->RecCount);
    }
  }
  if (memo && memo->NextBlock < 100000) {
    std::string ref;
    std::memset(memoBuf.data(), 'm', 600);
    memoBuf[600] = 0;
    AppendMemo(memo.get(), memoBuf, ref);
  }
  RefreshHeader(t);
  LockTable(t, LockRelease);
  if (memo) {
    LockMemoFile(memo.get(), LockOnce);
    ReopenMemoFile(memo.get());
    LockMemoFile(memo.get(), LockRelease);
  }
  CloseMemoFile(memo);
  if (CloseTable(table) != 0) table.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t options = data[0];
  size_t dataLength = size_t(data[1]) | size_t(data[2]) << 8;
  data += 3;
  size -= 3;
  if (dataLength > size) dataLength = size;

  const std::string dataPath = Dir() + "/VRN5.DBF";
  const std::string memoPath = Dir() + "/VRN5.DBT";
  Put(dataPath, data, dataLength);
  Put(memoPath, data + dataLength, size - dataLength);

  EngineSettings& s = Settings();
  s.BufferStrategy = (options & 2) ? BufferCentred : BufferForward;
  s.BufferRecords = (options >> 2) & 7;
  s.BufferBytes = 0;
  s.WriteThrough = (options & 0x20) == 0;
  Exercise(dataPath, memoPath, options);
  return 0;
}
