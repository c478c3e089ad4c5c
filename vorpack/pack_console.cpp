// vorpack's console: the kit's screen, or plain lines without a terminal (pack_run.h).
#include "vorpack/pack_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "engine/db_errors.h"
#include "engine/file_seam.h"
#include "screen/text_ops.h"

namespace packer {

namespace {

constexpr std::uint8_t MessageAttr = 0x17;  // white on blue
constexpr std::int64_t CounterEveryMs = 200;

void PlainWrite(const Run& r, std::string_view text) {
  std::string line(text);
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(r.Options.PlainFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads: the run goes on, its exit code tells
    p += n;
    left -= std::size_t(n);
  }
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string LastReason() {
  const int err = engine::LastOsError();
  return err != 0 ? std::strerror(err) : "no reason given";
}

void Line(Run& r, std::string_view text) {
  if (r.Plain())
    PlainWrite(r, Trimmed(text));
  else
    vor::ConsoleWriteLine(r.Kit, text);
}

void Box(Run& r, std::int16_t code) {
  r.Db.DbError = code;
  if (r.Plain()) {
    std::string text = "Error #" + std::to_string(code) + ": " + Trimmed(r.Failure);
    // A file-system code; a short read has no system error behind it.
    if (code > 0 && code < 256)
      text += " (" + (engine::LastOsError() != 0 ? LastReason() : engine::DbErrorText(code)) + ")";
    PlainWrite(r, text);
    return;
  }
  door::ReportDbError(r.Db, r.Kit, r.Failure);
}

void Notice(Run& r, std::string_view text) {
  if (r.Plain()) {
    if (!Trimmed(text).empty()) PlainWrite(r, Trimmed(text));
    return;
  }
  vor::WriteAt(r.Kit, text, 5, 24, MessageAttr);
}

void Dots(Run& r, int count) {
  if (!r.Plain() && count > 0) vor::ConsoleWrite(r.Kit, std::string(std::size_t(count), '.'));
}

// The counters the record-by-record removal shows when it reads a live record: the
// records left in the file and the record's own number there, in the width of the
// original count, the one form every program writes them in.
void ShowCounters(Run& r, std::int32_t total, std::int32_t recNo) {
  const int width = door::CounterWidth(r.RecordCount);
  if (r.Plain()) {
    std::string text = "TotalRec#";
    vor::AppendRightAligned(text, total, width);
    text += "  ReadRec#";
    vor::AppendRightAligned(text, recNo, width);
    PlainWrite(r, text);
    return;
  }
  door::WriteRecordCounters(r.Kit, total, recNo, width);
}

void CountersInTime(Run& r, std::int32_t total, std::int32_t recNo, bool final) {
  if (r.Plain()) {
    if (final) ShowCounters(r, total, recNo);
    return;
  }
  const std::int64_t now = r.Kit.clock.monotonicMs ? r.Kit.clock.monotonicMs() : 0;
  if (!final && r.CountersDrawnMs != std::numeric_limits<std::int64_t>::min() &&
      now - r.CountersDrawnMs < CounterEveryMs)
    return;
  r.CountersDrawnMs = now;
  ShowCounters(r, total, recNo);
  vor::FlushScreen(r.Kit);
}

void Flush(Run& r) {
  if (!r.Plain()) vor::FlushScreen(r.Kit);
}

}  // namespace packer
