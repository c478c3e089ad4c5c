// The memo file: header (next free block), appending, rewriting and reading memo texts.
//
// Each text is stored with two 0x1A end marks where its blocks leave room, since other
// dBASE III readers look for two; reading stops at the first 0x1A or NUL, so memos with
// one mark read the same. Appending checks that nothing lies past the next free block,
// so a damaged header can never make a new memo overwrite old ones.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "engine/dbt_file.h"

namespace engine {

namespace {

constexpr uint8_t Nul = 0;

bool Ready(const DbtFile* m) { return m->Marker == TableOpenMark; }

int16_t ReadMemoHeader(DbtFile& m) {
  uint8_t block[MemoBlockSize];
  size_t got = 0;
  int16_t code = FileRead(m.File, 0, block, sizeof block, got);
  if (code != 0) return code;
  if (got < sizeof block) return ErrBadMemoHeader;
  int32_t next = int32_t(uint32_t(block[0]) | uint32_t(block[1]) << 8 |
                         uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24);
  // Block 0 is the header; a next free block below 1 would put a memo over it.
  if (next < 1) return ErrBadMemoHeader;
  m.NextBlock = next;
  return 0;
}

int16_t WriteMemoHeader(const DbtFile& m) {
  uint8_t block[MemoBlockSize] = {};
  uint32_t next = uint32_t(m.NextBlock);
  for (int i = 0; i < 4; ++i) block[i] = uint8_t(next >> (8 * i));
  return FileWrite(m.File, 0, block, sizeof block);
}

// Length of the text: up to its first NUL or 0x1A, the buffer's end, or MaxMemoSize - 1.
size_t TextLength(std::span<const uint8_t> text) {
  const size_t limit = std::min<size_t>(text.size(), MaxMemoSize - 1);
  size_t n = 0;
  while (n < limit && text[n] != Nul && text[n] != MemoEndMark) ++n;
  return n;
}

// Writes the first n bytes of text at block and the end marks (one or two).
int16_t WriteText(DbtFile& m, int32_t block, std::span<uint8_t> text, size_t n,
                  bool secondMark) {
  if (n < text.size()) text[n] = MemoEndMark;
  try {
    if (m.Scratch.size() < n + 2) m.Scratch.resize(n + 2);
  } catch (const std::bad_alloc&) {
    return ErrNoMemory;
  }
  uint8_t* out = m.Scratch.data();
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = MemoEndMark;
  out[n + 1] = MemoEndMark;
  return FileWrite(m.File, int64_t(block) * MemoBlockSize, out, n + (secondMark ? 2 : 1));
}

}  // namespace

DbtFile::~DbtFile() {
  if (File.IsOpen()) FileClose(File);
}

std::string MemoReference(int32_t block) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d", int(block));
  return std::string(text, MemoRefLength);
}

bool ParseMemoReference(std::string_view reference, int32_t& block) {
  block = 0;
  reference = reference.substr(0, MemoRefLength);
  size_t i = 0;
  while (i < reference.size() && reference[i] == ' ') ++i;
  if (i == reference.size()) return false;
  int64_t value = 0;
  for (; i < reference.size(); ++i) {
    char c = reference[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  block = int32_t(value);
  return true;
}

int16_t OpenMemoFile(std::string_view name, int16_t mode, MemoPtr& memo) {
  memo.reset();
  MemoPtr m(new (std::nothrow) DbtFile);
  if (!m) return ErrNoMemory;
  m->Marker = ErrMemoNotReady;
  // The DOS "shared" attribute bit has no meaning here; nothing to set.
  int16_t code = FileOpen(name, m->File);
  if (code != 0) return code;
  code = ReadMemoHeader(*m);
  if (code != 0) return code;
  m->Marker = TableOpenMark;
  m->ShareFlags = mode == 0 ? 0x01 : mode == 1 ? 0x20 : 0x40;
  m->LockFlags = 0;
  memo = std::move(m);
  return 0;
}

int16_t CloseMemoFile(MemoPtr& memo) {
  if (!memo) return ErrNotOpen;
  int16_t code = memo->File.IsOpen() ? FileClose(memo->File) : 0;
  memo->Marker = 0;
  memo.reset();
  return code;
}

int16_t ReopenMemoFile(DbtFile* memo) {
  if (memo == nullptr) return ErrNotOpen;
  const std::string path = memo->File.Path;
  if (memo->File.IsOpen()) FileClose(memo->File);
  memo->Marker = ErrMemoNotReady;
  int16_t code = FileOpen(path, memo->File);
  if (code != 0) return code;
  code = ReadMemoHeader(*memo);
  if (code != 0) return code;
  memo->Marker = TableOpenMark;
  return 0;
}

int16_t AppendMemo(DbtFile* memo, std::span<uint8_t> text, std::string& reference) {
  if (memo == nullptr) return ErrNotOpen;
  if (!Ready(memo)) return ErrMemoNotReady;
  // Another process may have appended since this handle last looked.
  int16_t code = ReadMemoHeader(*memo);
  if (code != 0) return code;
  if (memo->NextBlock != memo->CheckedNextBlock) {
    int64_t size = 0;
    code = FileSize(memo->File, size);
    if (code != 0) return code;
    // Block NextBlock itself may hold leftovers (a new file's 0x1A); beyond it lie memos.
    if (size > (int64_t(memo->NextBlock) + 1) * MemoBlockSize) return ErrBadMemoHeader;
    memo->CheckedNextBlock = memo->NextBlock;
  }

  const size_t n = TextLength(text);
  const int32_t blocks = int32_t((n + 1) / MemoBlockSize + 1);
  if (memo->NextBlock > std::numeric_limits<int32_t>::max() - blocks) return ErrBadMemoHeader;
  // (n + 1) / 512 + 1 blocks always leave room for the second end mark.
  code = WriteText(*memo, memo->NextBlock, text, n, true);
  if (code != 0) return code;
  reference = MemoReference(memo->NextBlock);
  memo->NextBlock += blocks;
  code = WriteMemoHeader(*memo);
  if (code == 0) memo->CheckedNextBlock = memo->NextBlock;
  return code;
}

int16_t RewriteMemo(DbtFile* memo, std::span<uint8_t> text, std::string_view reference) {
  if (memo == nullptr) return ErrNotOpen;
  if (!Ready(memo)) return ErrMemoNotReady;
  int32_t block;
  // Block 0 is the header, never a memo: writing there would destroy the file.
  if (!ParseMemoReference(reference, block) || block == 0) return ErrFieldNotFound;
  const size_t n = TextLength(text);
  // An n-byte text owns n / 512 + 1 blocks; the second mark goes only where it fits them.
  const bool secondMark = n % MemoBlockSize != MemoBlockSize - 1;
  return WriteText(*memo, block, text, n, secondMark);
}

int16_t GetMemo(DbtFile* memo, std::span<uint8_t> buffer, std::string_view reference) {
  if (memo == nullptr) return ErrNotOpen;
  if (!Ready(memo)) return ErrMemoNotReady;
  if (buffer.size() < size_t(MaxMemoSize)) return ErrBufferTooSmall;
  int32_t block;
  if (!ParseMemoReference(reference, block)) return ErrFieldNotFound;
  size_t got = 0;
  int16_t code = FileRead(memo->File, int64_t(block) * MemoBlockSize, buffer.data(),
                          MaxMemoSize, got);
  if (code != 0) return code;
  // The text must end within the buffer: past the file's end, or after MaxMemoSize - 1
  // bytes without a mark, an end mark is set.
  const size_t limit = std::min<size_t>(got, MaxMemoSize - 1);
  size_t i = 0;
  while (i < limit && buffer[i] != Nul && buffer[i] != MemoEndMark) ++i;
  if (i == limit) buffer[limit] = MemoEndMark;
  return 0;
}

int16_t CreateMemoFile(std::string_view name) {
  OsFile file;
  int16_t code = FileCreate(name, file);
  if (code != 0) return code;
  uint8_t bytes[MemoBlockSize + 1] = {};
  bytes[0] = 1;
  bytes[MemoBlockSize] = MemoEndMark;
  code = FileWrite(file, 0, bytes, sizeof bytes);
  FileClose(file);
  return code;
}

int16_t SyncMemoFile(DbtFile* memo) {
  if (memo == nullptr) return ErrNotOpen;
  return FileSync(memo->File);
}

}  // namespace engine
