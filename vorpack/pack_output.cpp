// Buffered front-to-back output files and the packed memo file (pack_output.h).
#include "vorpack/pack_output.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/db_errors.h"
#include "engine/dbt_file.h"
#include "engine/engine_settings.h"

namespace packer {

// Buffer memory is reserved before the file is created, so running out of memory leaves no new
// file behind. The capacity reserved here, 4096 bytes at least, is the limit Put fills to before
// it flushes.
std::int16_t CreateOutput(PackOutput& out, const engine::OsFolder& folder, std::string_view name,
                          std::size_t bufferBytes) {
  out.BufferStart = out.End = 0;
  try {
    out.Buffer.clear();
    out.Buffer.reserve(std::max<std::size_t>(bufferBytes, 4096));
  } catch (const std::bad_alloc&) {
    return engine::ErrNoMemory;
  }
  return engine::FileCreateAt(folder, name, 0600, out.File);
}

// BufferStart and Buffer change only after a successful write, so a failed flush still holds its
// bytes and their offset.
std::int16_t FlushOutput(PackOutput& out) {
  if (out.Buffer.empty()) return 0;
  const std::int16_t code =
      engine::FileWrite(out.File, out.BufferStart, out.Buffer.data(), out.Buffer.size());
  if (code != 0) return code;
  out.BufferStart += std::int64_t(out.Buffer.size());
  out.Buffer.clear();
  return 0;
}

std::int16_t Put(PackOutput& out, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t room = out.Buffer.capacity() - out.Buffer.size();
    if (room == 0) {
      if (const std::int16_t code = FlushOutput(out); code != 0) return code;
      continue;
    }
    // Taking no more than the free room keeps the vector from growing past its reserved capacity,
    // so memory use stays fixed however long the input is.
    const std::size_t n = std::min(room, bytes.size());
    out.Buffer.insert(out.Buffer.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    out.End += std::int64_t(n);
    bytes = bytes.subspan(n);
  }
  return 0;
}

// Padding goes through Put in pieces of up to 512 bytes: from End 1000 to offset 2000 it adds 512
// zeros, then 488. It cannot go back: with an offset below End the bytes would land at End.
std::int16_t PutAt(PackOutput& out, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  static const std::uint8_t zeros[512] = {};
  while (out.End < offset) {
    const std::size_t n = std::size_t(std::min<std::int64_t>(offset - out.End, sizeof zeros));
    if (const std::int16_t code = Put(out, {zeros, n}); code != 0) return code;
  }
  return Put(out, bytes);
}

// The first error is the one returned, but the close is still tried after a failed flush or sync.
// End keeps its value, and PackLog reads it afterwards as the file's size for the journal.
std::int16_t FinishOutput(PackOutput& out, bool sync) {
  std::int16_t code = FlushOutput(out);
  if (code == 0 && sync) code = engine::FileSync(out.File);
  if (out.File.IsOpen()) {
    const std::int16_t closed = engine::FileClose(out.File);
    if (code == 0) code = closed;
  }
  return code;
}

// The file stays on disk, and removing it is the caller's job. Calling this after FinishOutput is
// harmless, since a closed file is skipped.
void AbandonOutput(PackOutput& out) {
  if (out.File.IsOpen()) engine::FileClose(out.File);
  out.Buffer.clear();
}

std::int16_t CreatePackedMemoFile(PackedMemoFile& memo, const engine::OsFolder& folder,
                                  std::string_view name, std::size_t bufferBytes) {
  memo.NextBlock = 1;
  std::int16_t code = CreateOutput(memo.Out, folder, name, bufferBytes);
  if (code != 0) return code;
  // The header block is written last, when the next free block is known; until the
  // first memo comes, the new file's end mark stands at block 1.
  const std::uint8_t header[engine::MemoBlockSize] = {};
  return Put(memo.Out, header);
}

std::int16_t AddPackedMemo(PackedMemoFile& memo, std::span<const std::uint8_t> text,
                           std::string& reference) {
  const std::size_t limit = std::min<std::size_t>(text.size(), engine::MaxMemoSize - 1);
  // The text ends at its first NUL or 0x1A.
  std::size_t n = limit;
  if (const void* nul = std::memchr(text.data(), 0, limit))
    n = std::size_t(static_cast<const std::uint8_t*>(nul) - text.data());
  // Searching only the bytes before the NUL makes the earlier of the two terminators win.
  if (const void* mark = std::memchr(text.data(), engine::MemoEndMark, n))
    n = std::size_t(static_cast<const std::uint8_t*>(mark) - text.data());
  return AddPackedText(memo, text.first(n), reference);
}

std::int16_t AddPackedText(PackedMemoFile& memo, std::span<const std::uint8_t> text,
                           std::string& reference) {
  const std::size_t n = text.size();
  // The count leaves room for both end marks: 510 bytes of text plus 2 fill one block exactly,
  // while 511 bytes need a second. The next memo's offset is therefore never below End.
  const std::int32_t blocks = std::int32_t((n + 1) / engine::MemoBlockSize + 1);
  // Subtracting from the maximum avoids overflowing the sum, and the test comes before anything is
  // written.
  if (memo.NextBlock > std::numeric_limits<std::int32_t>::max() - blocks)
    return engine::ErrBadMemoHeader;
  const std::int64_t at = std::int64_t(memo.NextBlock) * engine::MemoBlockSize;
  std::int16_t code = PutAt(memo.Out, at, text.first(n));
  static const std::uint8_t marks[2] = {engine::MemoEndMark, engine::MemoEndMark};
  if (code == 0) code = Put(memo.Out, marks);
  if (code != 0) return code;
  reference = engine::MemoReference(memo.NextBlock);
  memo.NextBlock += blocks;
  return 0;
}

std::int16_t AddPackedMemoFrom(PackedMemoFile& memo, const engine::OsFile& from,
                               std::int64_t offset, std::string& reference) {
  const std::int64_t at = std::int64_t(memo.NextBlock) * engine::MemoBlockSize;
  // Pads to the block boundary with no text yet, so the chunks below can simply be appended.
  std::int16_t code = PutAt(memo.Out, at, {});
  std::int64_t n = 0;
  std::uint8_t chunk[16384];
  for (bool done = false; code == 0 && !done;) {
    std::size_t got = 0;
    code = engine::FileRead(from, offset + n, chunk, sizeof chunk, got);
    if (code != 0) break;
    std::size_t take = got;
    if (const void* nul = std::memchr(chunk, 0, take))
      take = std::size_t(static_cast<const std::uint8_t*>(nul) - chunk);
    if (const void* mark = std::memchr(chunk, engine::MemoEndMark, take))
      take = std::size_t(static_cast<const std::uint8_t*>(mark) - chunk);
    // A chunk not taken in full means a terminator or the file's end. A memo ending exactly on a
    // chunk boundary needs one more pass, which takes nothing.
    done = take < sizeof chunk;
    code = Put(memo.Out, {chunk, take});
    n += std::int64_t(take);
  }
  static const std::uint8_t marks[2] = {engine::MemoEndMark, engine::MemoEndMark};
  if (code == 0) code = Put(memo.Out, marks);
  if (code != 0) return code;
  // The length is known only after copying, so the block limit is tested here, in 64 bits.
  const std::int64_t blocks = (n + 1) / engine::MemoBlockSize + 1;
  if (std::int64_t(memo.NextBlock) + blocks > std::numeric_limits<std::int32_t>::max())
    return engine::ErrBadMemoHeader;
  reference = engine::MemoReference(memo.NextBlock);
  memo.NextBlock += std::int32_t(blocks);
  return 0;
}

std::int16_t FinishPackedMemoFile(PackedMemoFile& memo, bool sync) {
  std::int16_t code = 0;
  // End still at one block means no memo was added; the single mark brings the file to 513 bytes.
  if (memo.Out.End == engine::MemoBlockSize) {
    static const std::uint8_t mark = engine::MemoEndMark;
    code = Put(memo.Out, {&mark, 1});
  }
  // The flush must come before the header: block 0's placeholder zeros may still be buffered and
  // would overwrite it.
  if (code == 0) code = FlushOutput(memo.Out);
  if (code == 0) {
    std::uint8_t header[engine::MemoBlockSize] = {};
    const std::uint32_t next = std::uint32_t(memo.NextBlock);
    // Low byte first: next block 300 is stored as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) header[i] = std::uint8_t(next >> (8 * i));
    code = engine::FileWrite(memo.Out.File, 0, header, sizeof header);
  }
  if (code != 0) {
    AbandonOutput(memo.Out);
    return code;
  }
  return FinishOutput(memo.Out, sync);
}

}  // namespace packer
