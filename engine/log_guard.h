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
  bool Exclusive = false;
  bool TableLocked = false;  // exclusive guard: the table lock is held through File
};

// Shared in-use lock of the data file dataFileName (vorlan); waits for nobody: 0 taken,
// 33 when a packer or checker holds the log, otherwise a file-system code (the guard
// then holds nothing).
int16_t AnnounceLogInUse(std::string_view dataFileName, LogGuard& guard);
// Exclusive in-use lock (vorpack, vorcheck), with the table lock and the memo lock
// (memo file MemoFileFor(dataFileName); left out when there is no memo file), all held
// through the guard's own files; never waits. 0 all taken, 33 when any vorlan has the
// log open or any of the locks is held elsewhere (then nothing is held), else a
// file-system code. An OpenTable in mode 1 or 2 waits for the table lock, even in the
// same process: open in mode 0, or let it go around the open (PauseTableLock).
int16_t ClaimLogAlone(std::string_view dataFileName, LogGuard& guard);
// Lets an exclusive guard's table lock go, and takes it again (one attempt; 33 when
// someone took it meanwhile). The in-use lock stays held throughout.
int16_t PauseTableLock(LogGuard& guard);
int16_t ResumeTableLock(LogGuard& guard);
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
