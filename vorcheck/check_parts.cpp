// The report's lines and the windowed file reader of vorcheck (see check_parts.h).
#include "vorcheck/check_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>

#include "engine/db_errors.h"

namespace checker::detail {

namespace {

// Collects report lines with their counts, and reads files through one buffer. Add puts lines into
// the result; AddRecordLine sets a limit in front of it, and AddLeftOutLine tells how many lines
// the limit dropped. OpenReader prepares a reader, View and ViewSome hand out pointers into its
// buffer that hold until the next refill, and the first read error sticks until CloseReader.
constexpr size_t FirstReadSize = size_t(64) << 10;
constexpr size_t JumpReadSize = size_t(16) << 10;

}  // namespace

std::string Fmt(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

void Add(CheckResult& r, LineKind kind, std::string text) {
  if (kind == LineKind::Problem) ++r.Problems;
  if (kind == LineKind::Fatal) r.CouldNotCheck = true;
  r.Lines.push_back({kind, std::move(text)});
}

void AddRecordLine(CheckResult& r, LineKind kind, std::string text) {
  // Notes and problems are limited separately, so many notes cannot crowd out problems. Past the
  // limit the text is dropped, but a problem still counts.
  int64_t& listed = kind == LineKind::Problem ? r.RecordProblemsListed : r.RecordNotesListed;
  if (listed < RecordLinesListed) {
    ++listed;
    Add(r, kind, std::move(text));
    return;
  }
  if (kind == LineKind::Problem) ++r.Problems;
  ++r.RecordLinesLeftOut;
}

void AddLeftOutLine(CheckResult& r) {
  if (r.RecordLinesLeftOut == 0) return;
  Add(r, LineKind::Note,
      Fmt("%lld more line(s) about single records left out (the first %lld of each kind are "
          "listed; every problem among them is counted)",
          static_cast<long long>(r.RecordLinesLeftOut),
          static_cast<long long>(RecordLinesListed)));
  // Back to zero, so a second call does not report the same lines again.
  r.RecordLinesLeftOut = 0;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) out += (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) ? c : '?';
  return out;
}

std::string CopyInProgressName(const std::string& fileName) {
  return fileName + ".before-repair.tmp";
}

int16_t OpenReader(const std::string& path, WindowReader& w) {
  CloseReader(w);
  const int fd = engine::ActiveFileSeam().Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return engine::FailWithErrno(errno);
  w.File.Fd = fd;
  w.File.Path = path;
  const int16_t code = engine::FileSize(w.File, w.Size);
  if (code != 0) {
    // The descriptor is already in w, so this releases it.
    CloseReader(w);
    return code;
  }
  w.Buffer.resize(WindowBytes);
  w.ReadSize = FirstReadSize;
  return 0;
}

WindowReader::~WindowReader() { CloseReader(*this); }

void CloseReader(WindowReader& w) {
  if (w.File.IsOpen()) engine::FileClose(w.File);
  w.Size = 0;
  w.At = 0;
  w.Length = 0;
  w.Error = 0;
}

// Null means an error, a closed reader or a negative offset; a pointer with got = 0 can mean the
// end of the file. With Size 1000, offset 900 and count 200, got is at most 100.
const uint8_t* View(WindowReader& w, int64_t offset, size_t count, size_t& got) {
  got = 0;
  if (w.Error != 0 || !w.File.IsOpen() || offset < 0) return nullptr;
  const size_t wanted =
      size_t(std::min<int64_t>(int64_t(std::min(count, w.Buffer.size())),
                               std::max<int64_t>(w.Size - offset, 0)));
  const int64_t end = w.At + int64_t(w.Length);
  if (offset >= w.At && offset + int64_t(wanted) <= end) {
    got = wanted;
    return w.Buffer.data() + (offset - w.At);
  }
  if (wanted == 0) return w.Buffer.data();
  // Reading on from the window (or just past it) is a sequential read: it doubles;
  // anything else is a jump and starts small.
  const bool onward = offset >= w.At && offset <= end + int64_t(w.ReadSize);
  // A first read at offset 0 counts as onward, so 64 KiB doubles to 128 KiB if the buffer has
  // room. A jump sets 16 KiB, and reading on from there 32 KiB.
  w.ReadSize = onward ? std::min(w.Buffer.size(), w.ReadSize * 2) : JumpReadSize;
  const size_t size = size_t(std::min<int64_t>(int64_t(std::max(w.ReadSize, wanted)),
                                               w.Size - offset));
  size_t read = 0;
  const int16_t code = engine::FileRead(w.File, offset, w.Buffer.data(), size, read);
  w.At = offset;
  // A failed read may have overwritten the buffer, so the window is emptied rather than left
  // describing old bytes.
  w.Length = code == 0 ? read : 0;
  if (code != 0) {
    w.Error = code;
    return nullptr;
  }
  got = std::min(wanted, read);
  return w.Buffer.data();
}

// Hands out what the window still holds before reading more, so got can be short in mid-file. With
// bytes 0 to 99 held, offset 90 and count 50 give 10 bytes, where View would read again from 90 if
// the file goes on.
const uint8_t* ViewSome(WindowReader& w, int64_t offset, size_t count, size_t& got) {
  const int64_t end = w.At + int64_t(w.Length);
  if (w.Error == 0 && offset >= w.At && offset < end) {
    got = size_t(std::min<int64_t>(int64_t(count), end - offset));
    return w.Buffer.data() + (offset - w.At);
  }
  return View(w, offset, count, got);
}

}  // namespace checker::detail
