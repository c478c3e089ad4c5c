// The state of one vorpack run and its console (internal to vorpack/).
//
// The console goes to the kit (the packer's screen on a terminal) or, without
// a terminal, to plain lines on a descriptor (PackerOptions::PlainFd). Every message of
// the run goes through these few functions.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "db/db_layer.h"
#include "engine/log_guard.h"
#include "screen/screen_kit.h"
#include "vorpack/pack_switch.h"
#include "vorpack/packer.h"

namespace packer {

struct Run {
  const PackerOptions& Options;
  door::DbLayer& Db;
  vor::ScreenKit& Kit;
  PackNames Names;
  engine::LogGuard Guard;
  std::string Failure;      // the error box's text for the step under way
  struct stat OldData {};   // the log's files as claimed: owner, group and mode
  struct stat OldMemo {};
  std::int32_t RecordCount = 0;  // of the log being packed, for the counters' width
  std::int64_t CountersDrawnMs = std::numeric_limits<std::int64_t>::min();

  bool Plain() const { return Options.PlainFd >= 0; }
};

// A line of the console.
void Line(Run& r, std::string_view text);
// The error box with code and r.Failure (plain: one line naming both and the system's
// reason).
void Box(Run& r, std::int16_t code);
// The line at row 5 (blank to clear it; plain: a line unless blank).
void Notice(Run& r, std::string_view text);
// Dots for records examined (plain: none).
void Dots(Run& r, int count);
// The record counters: drawn now (ShowCounters), or at most a few times a second
// (CountersInTime); plain: one line at the end (final).
void ShowCounters(Run& r, std::int32_t total, std::int32_t recNo);
void CountersInTime(Run& r, std::int32_t total, std::int32_t recNo, bool final);
// Screen updates made visible (plain: nothing).
void Flush(Run& r);

// The system's reason for the last failed file call, for messages ("Input/output error").
std::string LastReason();

}  // namespace packer
