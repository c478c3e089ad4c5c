// vorcheck's checks and repairs of one log (VRN5.DBF and VRN5.DBT in a folder).
//
// The check reads the files as raw bytes, so that it can describe damage the engine
// refuses to open: the header and field descriptors, the record count against the
// file's length, each record's delete flag, the end mark behind the last record, each
// memo reference against the memo file, the memo file's next free block against its
// length and the blocks its memos use, and a pack switch left half done. It changes
// nothing. At the end it asks the engine to open both files and reports a refusal.
//
// Both files are streamed (vorcheck/check_parts.h): the check's memory stays the same
// whatever the size of the log.
//
// The repair makes only the changes that lose nothing, and only on a header it can read
// (header length, record length and field descriptors as the engine takes them): the
// header's record count set to the whole records present, an end mark written over the
// first byte of a record that was not written whole behind them (other dBASE readers
// read up to an end mark, not by the count), and the memo file's next free block set
// past the last block in use (and past the end of the file). Before a file is changed a
// copy of it is kept beside it ("VRN5.DBF.before-repair", ".1", ".2", ... when that name
// is taken by a regular file), no wider than the file: its mode and group. The copy is
// written under "VRN5.DBF.before-repair.tmp", synced and then renamed, so a repair
// stopped on the way leaves no partial copy under a copy's name; such a leftover is
// reported, and removed by the next repair. Every name is made inside the log's folder
// and never through a link: a name the repair needs that is a link or anything but a
// regular file stops the repair before it changes anything. Everything else is only
// reported.
//
// Both run under the log's exclusive in-use lock (engine/log_guard.h): while any vorlan,
// vorpack or vorcheck has the log, the checker refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace checker {

inline constexpr int ExitClean = 0;
inline constexpr int ExitProblems = 1;
inline constexpr int ExitCouldNotCheck = 2;

enum class LineKind { Ok, Note, Problem, Repaired, Fatal };

struct ReportLine {
  LineKind Kind = LineKind::Ok;
  std::string Text;
};

// What the check found, and what a repair would change.
struct CheckResult {
  std::vector<ReportLine> Lines;
  int Problems = 0;
  bool CouldNotCheck = false;

  std::string Directory;  // the log's folder as given
  std::string DataPath;  // the data file found (any letter case); empty when missing
  std::string MemoPath;  // the memo file found; empty when missing
  bool PackPending = false;

  bool FixRecordCount = false;
  int32_t RecordCountWanted = 0;
  bool FixEndMark = false;
  int64_t EndMarkAt = 0;
  bool FixNextBlock = false;
  int32_t NextBlockWanted = 0;

  // Lines about single records: how many of each kind were listed, and how many were
  // left out (see RecordLinesListed in check_parts.h).
  int64_t RecordNotesListed = 0;
  int64_t RecordProblemsListed = 0;
  int64_t RecordLinesLeftOut = 0;
};

// Checks the log in directory ("" or "." for the current folder). Takes no lock.
CheckResult CheckLog(const std::string& directory);

// Makes the safe repairs the check found, each after keeping a copy of the file. Adds
// its lines to result. Refused when a name the copies need is a link or not a regular
// file (nothing changed); Failed when a copy or a write failed (the line says which).
enum class RepairOutcome { Done, Refused, Failed };
RepairOutcome RepairLog(CheckResult& result);

// One run of vorcheck on directory: the in-use lock, the check, with repair the repairs
// and a second check; every line goes to out. Gives the exit code.
int RunCheck(const std::string& directory, bool repair, std::string& out);

// The two-process lock check of a folder on a (network) drive: a test file in
// directory is locked through one open file in this process, and a second process
// opening it through secondDirectory (the same folder by another mount, or the same
// path) must be refused the lock while it is held, get it once it is released, and see
// what the first wrote under the lock. Lines go to out. 0 the locks hold, 1 they do not,
// 2 the check could not run.
int RunLockTest(const std::string& directory, const std::string& secondDirectory,
                std::string& out);

// The report line's text with its prefix ("ok", "note", "PROBLEM", "repaired", "cannot").
std::string FormatLine(const ReportLine& line);

}  // namespace checker
