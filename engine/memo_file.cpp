// The memo file: header (next free block), appending, rewriting and reading memo texts.
//
// Each text is stored with two 0x1A end marks, since other dBASE III readers look for
// two; reading stops at the first 0x1A or NUL, so memos with one mark read the same.
// Appending goes behind whatever the file holds, never over it: a header left behind by
// an interrupted append (text written, header not) costs only the unused blocks.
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

// Reads the next free block from the header. A file too short to hold it, or a number
// below 1, leaves NextBlock 0: AppendMemo then finds the place from the file's length.
int16_t ReadMemoHeader(DbtFile& m) {
  uint8_t block[4] = {};
  size_t got = 0;
  int16_t code = FileRead(m.File, 0, block, sizeof block, got);
  if (code != 0) return code;
  int32_t next = int32_t(uint32_t(block[0]) | uint32_t(block[1]) << 8 |
                         uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24);
  m.NextBlock = got == sizeof block && next >= 1 ? next : 0;
  return 0;
}

// Where a new memo goes: the header's next free block, unless the file holds data from
// that block on (an append cut off between its text and its header write): then the
// first block past the end. A last block holding only end marks or NULs (a new file's
// 0x1A) is free. ErrMemoNextPastEnd when the header points far past the file's end.
int16_t FindAppendBlock(DbtFile& m, int64_t size, int32_t& block) {
  int16_t code = 0;
  if (size < 0) {
    code = FileSize(m.File, size);
    if (code != 0) return code;
  }
  const int64_t fileBlocks = (size + MemoBlockSize - 1) / MemoBlockSize;
  const int64_t next = std::max<int64_t>(m.NextBlock, 1);
  // A memo written there would leave a hole of more than a few largest memos.
  constexpr int64_t FarBlocks = 4 * (MaxMemoSize / MemoBlockSize + 1);
  if (next > fileBlocks + FarBlocks) return ErrMemoNextPastEnd;
  int64_t at = next;
  if (fileBlocks > next) {
    at = fileBlocks;
    if (fileBlocks == next + 1) {
      uint8_t tail[MemoBlockSize];
      size_t got = 0;
      code = FileRead(m.File, next * MemoBlockSize, tail, sizeof tail, got);
      if (code != 0) return code;
      if (std::all_of(tail, tail + got, [](uint8_t c) { return c == MemoEndMark || c == Nul; }))
        at = next;
    }
  }
  if (at > std::numeric_limits<int32_t>::max()) return ErrMemoNextPastEnd;
  block = int32_t(at);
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

// Length of the memo stored at block: bytes before its first 0x1A or NUL, looking at no
// more than MaxMemoSize bytes (a memo without a mark counts as long as what was read).
int16_t StoredLength(DbtFile& m, int32_t block, size_t& length) {
  length = 0;
  if (m.Scratch.size() < size_t(MaxMemoSize)) {
    try {
      m.Scratch.resize(size_t(MaxMemoSize));
    } catch (const std::bad_alloc&) {
      return ErrNoMemory;
    }
  }
  size_t got = 0;
  int16_t code = FileRead(m.File, int64_t(block) * MemoBlockSize, m.Scratch.data(),
                          size_t(MaxMemoSize), got);
  if (code != 0) return code;
  while (length < got && m.Scratch[length] != Nul && m.Scratch[length] != MemoEndMark) ++length;
  return 0;
}

// GetMemo through the read-ahead window: the memo at byte at, read again with the window
// from there when it does not lie within it (its MaxMemoSize bytes, or as much of them as
// the file held when the window was read). Copies the text and its end mark only.
int16_t WindowMemo(DbtFile& m, int64_t at, std::span<uint8_t> buffer) {
  const int64_t end = m.WindowAt + int64_t(m.WindowLength);
  const bool inside = at >= m.WindowAt && (at + MaxMemoSize <= end || (m.WindowToEnd && at <= end));
  if (!inside || m.WindowLength == 0) {
    DropMemoWindow(m);
    size_t got = 0;
    const int16_t code = FileRead(m.File, at, m.Window.data(), m.Window.size(), got);
    if (code != 0) return code;
    m.WindowAt = at;
    m.WindowLength = got;
    m.WindowToEnd = got < m.Window.size();
  }
  const size_t from = size_t(at - m.WindowAt);
  const size_t got = std::min<size_t>(m.WindowLength - from, MaxMemoSize);
  const uint8_t* text = m.Window.data() + from;
  // As the direct read: the text ends at the first 0x1A or NUL, or an end mark is set
  // after MaxMemoSize - 1 bytes or at the file's end.
  const size_t limit = std::min<size_t>(got, MaxMemoSize - 1);
  size_t n = limit;
  if (const void* mark = std::memchr(text, MemoEndMark, limit))
    n = size_t(static_cast<const uint8_t*>(mark) - text);
  if (const void* nul = std::memchr(text, Nul, n))
    n = size_t(static_cast<const uint8_t*>(nul) - text);
  if (n > 0) std::memcpy(buffer.data(), text, n);
  buffer[n] = n < limit ? text[n] : MemoEndMark;
  return 0;
}

}  // namespace

DbtFile::~DbtFile() {
  if (File.IsOpen()) FileClose(File);
}

std::string MemoReference(int32_t block) {
  // Right-aligned in 10 characters, written by hand: every append makes one.
  std::string text(MemoRefLength, ' ');
  int64_t v = block;
  const bool negative = v < 0;
  if (negative) v = -v;
  int at = MemoRefLength;
  do {
    text[size_t(--at)] = char('0' + v % 10);
    v /= 10;
  } while (v > 0 && at > 0);
  if (negative && at > 0) text[size_t(--at)] = '-';
  return text;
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
  DropMemoWindow(*memo);
  const std::string path = memo->File.Path;
  if (memo->File.IsOpen()) FileClose(memo->File);
  memo->Marker = ErrMemoNotReady;
  // A lock held through the old file ended with its close.
  memo->LockFlags = uint8_t(memo->LockFlags & ~MemoLockHeld);
  int16_t code = FileOpen(path, memo->File);
  if (code != 0) return code;
  code = ReadMemoHeader(*memo);
  if (code != 0) return code;
  memo->Marker = TableOpenMark;
  return 0;
}

int16_t AppendMemo(DbtFile* memo, std::span<uint8_t> text, std::string& reference,
                   int64_t sizeNow) {
  if (memo == nullptr) return ErrNotOpen;
  if (!Ready(memo)) return ErrMemoNotReady;
  DropMemoWindow(*memo);
  // Another process may have appended since this handle last looked.
  int16_t code = ReadMemoHeader(*memo);
  if (code != 0) return code;
  int32_t block = 0;
  code = FindAppendBlock(*memo, sizeNow, block);
  if (code != 0) return code;

  const size_t n = TextLength(text);
  const int32_t blocks = int32_t((n + 1) / MemoBlockSize + 1);
  if (block > std::numeric_limits<int32_t>::max() - blocks) return ErrMemoNextPastEnd;
  // (n + 1) / 512 + 1 blocks always leave room for the second end mark.
  code = WriteText(*memo, block, text, n, true);
  if (code != 0) return code;
  const int32_t before = memo->NextBlock;
  memo->NextBlock = block + blocks;
  code = WriteMemoHeader(*memo);
  if (code != 0) {
    memo->NextBlock = before;
    return code;
  }
  reference = MemoReference(block);
  return 0;
}

int16_t RewriteMemo(DbtFile* memo, std::span<uint8_t> text, std::string_view reference) {
  if (memo == nullptr) return ErrNotOpen;
  if (!Ready(memo)) return ErrMemoNotReady;
  int32_t block;
  // Block 0 is the header, never a memo: writing there would destroy the file.
  if (!ParseMemoReference(reference, block) || block == 0) return ErrFieldNotFound;
  DropMemoWindow(*memo);
  const size_t n = TextLength(text);
  // The memo there owns at least old / 512 + 1 blocks (old: its length up to the first
  // end mark); the text goes back into them only with both its end marks, or a reader
  // that looks for two would run on into whatever follows.
  size_t old = 0;
  int16_t code = StoredLength(*memo, block, old);
  if (code != 0) return code;
  if (n + 2 > (old / MemoBlockSize + 1) * MemoBlockSize) return ErrMemoNoRoom;
  return WriteText(*memo, block, text, n, true);
}

int16_t GetMemo(DbtFile* memo, std::span<uint8_t> buffer, std::string_view reference) {
  if (memo == nullptr) return ErrNotOpen;
  if (!Ready(memo)) return ErrMemoNotReady;
  if (buffer.size() < size_t(MaxMemoSize)) return ErrBufferTooSmall;
  int32_t block;
  // Blank or block 0 (the header) is how other dBASE tools store "no memo".
  const std::string_view ref = reference.substr(0, MemoRefLength);
  if (ref.find_first_not_of(' ') == std::string_view::npos ||
      (ParseMemoReference(reference, block) && block == 0)) {
    buffer[0] = MemoEndMark;
    return 0;
  }
  if (!ParseMemoReference(reference, block)) return ErrFieldNotFound;
  const int64_t at = int64_t(block) * MemoBlockSize;
  if (memo->ReadAhead) return WindowMemo(*memo, at, buffer);
  size_t got = 0;
  int16_t code = FileRead(memo->File, at, buffer.data(), MaxMemoSize, got);
  if (code != 0) return code;
  // The text must end within the buffer: past the file's end, or after MaxMemoSize - 1
  // bytes without a mark, an end mark is set.
  const size_t limit = std::min<size_t>(got, MaxMemoSize - 1);
  size_t i = 0;
  while (i < limit && buffer[i] != Nul && buffer[i] != MemoEndMark) ++i;
  if (i == limit) buffer[limit] = MemoEndMark;
  return 0;
}

bool SetMemoReadAhead(DbtFile* memo, bool on) {
  if (memo == nullptr) return false;
  DropMemoWindow(*memo);
  memo->ReadAhead = false;
  if (!on) {
    std::vector<uint8_t>().swap(memo->Window);
    return true;
  }
  try {
    memo->Window.resize(MemoWindowSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  memo->ReadAhead = true;
  return true;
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
