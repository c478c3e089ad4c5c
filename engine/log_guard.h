// Guards of the log as a whole, beside the table and memo locks:
//
// - In use: every vorlan that has the log open holds a shared lock on a region of the
//   data file of its own (clear of the table lock's bytes), for as long as it has the log
//   open. vorpack and vorcheck take that region exclusively for their whole run, and
//   refuse to start while anyone holds it.
// - Pack switch: vorpack switches the packed files in under a journal in the log's
//   folder; while the journal exists the log is half switched and must not be opened
//   by anything but vorpack, which completes or undoes the switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/file_seam.h"

namespace engine {

// A held in-use lock: its own open file description of the data file.
struct LogGuard {
  OsFile File;
  bool Exclusive = false;
};

// Shared in-use lock of the data file dataFileName (vorlan); waits for nobody: 0 taken,
// 33 when a packer or checker holds the log, otherwise a file-system code.
int16_t AnnounceLogInUse(std::string_view dataFileName, LogGuard& guard);
// Exclusive in-use lock (vorpack, vorcheck): 0 taken, 33 when any vorlan has the log
// open; never waits.
int16_t ClaimLogAlone(std::string_view dataFileName, LogGuard& guard);
// Lets the lock go and closes the guard's file.
void ReleaseLogGuard(LogGuard& guard);

// Name of the pack journal for the log whose data file is dataFileName.
std::string PackJournalName(std::string_view dataFileName);
// True when the pack journal of that log exists (a switch was left half done).
bool PackSwitchPending(std::string_view dataFileName);

}  // namespace engine
