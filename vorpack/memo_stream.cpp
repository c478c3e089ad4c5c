// The pass's reader of the old memo file (memo_stream.h).
#include "vorpack/memo_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/dbt_file.h"

namespace packer {

namespace {

// How far ahead of the window a memo may lie for the window to move on to it: further
// (a memo revised later, at the file's end) it is read on its own.
constexpr std::int64_t SlideAhead = 8 << 20;

// Moves the window to start at byte at, keeping what it already holds from there on.
std::int16_t SlideTo(MemoStream& s, std::int64_t at) {
  std::size_t kept = 0;
  const std::int64_t end = s.WindowAt + std::int64_t(s.WindowLength);
  if (at >= s.WindowAt && at < end) {
    kept = std::size_t(end - at);
    std::memmove(s.Window.data(), s.Window.data() + (at - s.WindowAt), kept);
  }
  s.WindowAt = at;
  s.WindowLength = kept;
  s.WindowToEnd = false;
  std::size_t got = 0;
  const std::int16_t code = engine::FileRead(*s.File, at + std::int64_t(kept), s.Window.data() + kept,
                                             s.Window.size() - kept, got);
  if (code != 0) {
    s.WindowLength = 0;
    return code;
  }
  s.WindowLength = kept + got;
  s.WindowToEnd = kept + got < s.Window.size();
  return 0;
}

}  // namespace

bool StartMemoStream(MemoStream& s, const engine::OsFile& file, std::size_t windowBytes) {
  s = MemoStream{};
  s.File = &file;
  try {
    s.Window.resize(std::max<std::size_t>(windowBytes, engine::MaxMemoSize));
    s.Single.resize(engine::MaxMemoSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::int16_t MemoAt(MemoStream& s, std::int64_t at, std::span<const std::uint8_t>& text,
                    bool& longer) {
  const std::size_t want = engine::MaxMemoSize;  // the text and the byte after it
  const std::int64_t end = s.WindowAt + std::int64_t(s.WindowLength);
  const bool inside = s.WindowLength > 0 && at >= s.WindowAt &&
                      (at + std::int64_t(want) <= end || (s.WindowToEnd && at <= end));
  const std::uint8_t* bytes = nullptr;
  std::size_t got = 0;
  if (inside) {
    bytes = s.Window.data() + (at - s.WindowAt);
    got = std::size_t(std::min<std::int64_t>(end - at, std::int64_t(want)));
  } else {
    // The window follows the memos forward; one behind it, or far ahead, is an odd one
    // (unless the one before it was odd too and this one follows on from it: then the
    // memos in order go on from there, past a long run of deleted ones).
    const bool ahead = at >= s.WindowAt && at - end < SlideAhead;
    const bool goesOn = s.LastAlone >= 0 && at >= s.LastAlone && at - s.LastAlone < SlideAhead;
    if (s.WindowLength == 0 || ahead || goesOn) {
      if (const std::int16_t code = SlideTo(s, at); code != 0) return code;
      s.LastAlone = -1;
      bytes = s.Window.data();
      got = std::min(s.WindowLength, want);
    } else {
      if (const std::int16_t code = engine::FileRead(*s.File, at, s.Single.data(), want, got);
          code != 0)
        return code;
      s.LastAlone = at;
      bytes = s.Single.data();
    }
  }
  // As GetMemo reads it: the text ends at the first 0x1A or NUL within MaxMemoSize - 1
  // bytes, else there (or at the file's end).
  const std::size_t limit = std::min<std::size_t>(got, engine::MaxMemoSize - 1);
  std::size_t n = limit;
  if (const void* mark = std::memchr(bytes, engine::MemoEndMark, limit))
    n = std::size_t(static_cast<const std::uint8_t*>(mark) - bytes);
  if (const void* nul = std::memchr(bytes, 0, n))
    n = std::size_t(static_cast<const std::uint8_t*>(nul) - bytes);
  longer = n == engine::MaxMemoSize - 1 && got > n;
  text = {bytes, n};
  return 0;
}

}  // namespace packer
