// The old memo file read front to back in large pieces for the pass. In a log vorlan
// wrote, the memos of the records lie in the file in record order (a revised memo that
// grew went to the file's end), so one window sliding forward serves nearly all of them
// with a few large reads; a memo behind the window or far ahead of it (a revised one)
// is read on its own, leaving the window where it is. A memo read this way is the same
// text, byte for byte, as a read of that memo alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/file_seam.h"

namespace packer {

struct MemoStream {
  const engine::OsFile* File = nullptr;
  std::vector<std::uint8_t> Window;  // file bytes from WindowAt, WindowLength of them
  std::int64_t WindowAt = 0;
  std::size_t WindowLength = 0;
  bool WindowToEnd = false;          // the window's last read reached the file's end
  std::vector<std::uint8_t> Single;  // a memo read on its own
  std::int64_t LastAlone = -1;       // where the last memo read on its own began
};

// windowBytes: the size of the large reads (at least MaxMemoSize). False when the memory
// cannot be had.
bool StartMemoStream(MemoStream& stream, const engine::OsFile& file, std::size_t windowBytes);

// The memo text at byte at of the file: the bytes before its first NUL or 0x1A, found
// within its first MaxMemoSize - 1 bytes or before the file's end. longer is true when
// none lies there and the file goes on (the text shown is then its first MaxMemoSize - 1
// bytes; the memo is longer than vorlan reads). A memo at or past the end is empty.
std::int16_t MemoAt(MemoStream& stream, std::int64_t at, std::span<const std::uint8_t>& text,
                    bool& longer);

}  // namespace packer
