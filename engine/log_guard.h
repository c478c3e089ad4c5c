// Guards of the log as a whole, beside the table and memo locks:
//
// - In use: every vorlan that has the log open holds a shared lock on one byte of the
//   data file far past its end (InUseLockStart), through an open file of its own, for as
//   long as it has the log open. vorpack and vorcheck take that byte exclusively for
//   their whole run, with the table lock and the memo lock, and refuse to start while
//   anyone holds any of them. The byte lies clear of the table lock (bytes 4 to 7) and
//   of the record and file lock regions other dBASE programs use (below 0xEE6B2800 plus
//   their record numbers), so peers never see it. Like the other locks it is a byte-range
//   lock of the open file, so it works on network drives that carry such locks.
// - Pack switch: vorpack switches the packed files in under a journal in the log's
//   folder; while the journal exists the log is half switched and must not be opened
//   by anything but vorpack, which completes or undoes the switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/file_seam.h"

namespace engine {

inline constexpr uint32_t InUseLockStart = 0xFFFFFFFE;
inline constexpr uint32_t InUseLockLength = 1;

// A held in-use lock: its own open file description of the data file (and, when
// exclusive, of the memo file, for the memo lock).
struct LogGuard {
  OsFile File;
  OsFile Memo;
  FileFacts Identity;  // AnnounceLogInUse: which data file the shared lock stands on
  bool Exclusive = false;
  bool TableLocked = false;  // HoldLogLocks: the table and memo locks are held too
};

// Shared in-use lock of the data file dataFileName (vorlan); waits for nobody: 0 taken,
// 33 when a packer or checker holds the log, otherwise a file-system code (the guard
// then holds nothing). The guard's Identity tells which file it locked.
int16_t AnnounceLogInUse(std::string_view dataFileName, LogGuard& guard);
// Exclusive in-use lock (vorpack, vorcheck), held through the guard's own open file;
// never waits. The table lock and the memo lock (memo file MemoFileFor(dataFileName),
// left out when there is none) are tried at once and let go again: 0 when all were free,
// 33 when any vorlan has the log open or either lock is held elsewhere (then nothing is
// held), else a file-system code (also when letting a lock go failed: the guard's files
// are closed then, which ends every lock they held). Only the in-use lock stays held,
// so the claimant may open the table in any mode.
int16_t ClaimLogAlone(std::string_view dataFileName, LogGuard& guard);
// With a claim held: takes the table lock and the memo lock as well and keeps them, one
// attempt each, through the guard's own files (vorpack, after opening the log). 33 when
// either is held elsewhere (then neither is held).
int16_t HoldLogLocks(LogGuard& guard);
// Lets every lock go and closes the guard's files.
void ReleaseLogGuard(LogGuard& guard);

// The memo file's name for a data file name: the same name with the extension DBT
// (dbt when the data file's extension is in lower case).
std::string MemoFileFor(std::string_view dataFileName);
// Folder part of a file name, with its trailing slash ("" for a bare name).
std::string FolderOf(std::string_view fileName);

// Name of the pack journal for the log whose data file is dataFileName.
std::string PackJournalName(std::string_view dataFileName);
// True when the pack journal of that log exists (a switch was left half done).
bool PackSwitchPending(std::string_view dataFileName);

}  // namespace engine
