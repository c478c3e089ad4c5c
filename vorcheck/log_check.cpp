// vorcheck's check of one log and its run (see log_check.h): the parts of the check
// are in data_check.cpp and memo_check.cpp, the repairs in repair.cpp.
#include "vorcheck/log_check.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/db_errors.h"
#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine/file_seam.h"
#include "engine/folder_files.h"
#include "engine/log_guard.h"
#include "engine/memo_kind.h"
#include "db/new_log.h"
#include "vorcheck/check_parts.h"

namespace checker {

using namespace detail;

namespace {

// The engine's own verdict: can vorlan open the two files?
void CheckEngineOpens(CheckResult& r) {
  engine::TablePtr table;
  // The table is opened only to see whether the engine accepts it and is closed again at once.
  // This asks the engine itself, so it can turn up a refusal that the byte-level checks did not
  // predict.
  int16_t code = engine::OpenTable(r.DataPath, 0, table);
  if (code != 0) {
    Add(r, LineKind::Problem,
        Fmt("the engine refuses to open VRN5.DBF: %d, %s", code, engine::DbErrorText(code)));
  } else {
    engine::CloseTable(table);
  }
  // An empty MemoPath means CheckLog has already reported VRN5.DBT as missing, so there is nothing
  // to open.
  if (r.MemoPath.empty()) return;
  engine::MemoPtr memo;
  code = engine::OpenMemoFile(r.MemoPath, 0, memo);
  if (code != 0) {
    Add(r, LineKind::Problem,
        Fmt("the engine refuses to open VRN5.DBT: %d, %s", code, engine::DbErrorText(code)));
  } else {
    engine::CloseMemoFile(memo);
  }
}

// Whether the folder's Temp.DBF is one vorpack takes for its own leftover and removes:
// empty, or the start of the log's own header (bytes 1 to 7, date and count, aside).
bool TempDbfLeftByAPack(const CheckResult& r, const engine::OsFolder& folder) {
  engine::OsFile log, left;
  std::uint8_t head[32] = {};
  // The && chain stops at the first failure and leaves ours false. The function then runs on to
  // the end instead of returning, so that whichever of the two files was opened still gets closed.
  bool ours = engine::FileOpen(r.DataPath, log) == 0 &&
              engine::FileReadExact(log, 0, head, sizeof head) == 0 &&
              engine::FileOpenAt(folder, "Temp.DBF", left) == 0;
  // Bytes 8 and 9 hold the header length, low byte first: 0x01 and 0x03 give 1 + 3 * 256 = 769,
  // which is 32 + 23 * 32 + 1 for 23 fields. The minimum of 32 keeps the buffers usable when head
  // stayed zero after a failed open.
  std::vector<std::uint8_t> logBytes(std::max<std::size_t>(head[8] | head[9] << 8, sizeof head));
  std::vector<std::uint8_t> leftBytes(logBytes.size());
  std::size_t logGot = 0, leftGot = 0;
  // Both buffers are one header long, so records behind the header of Temp.DBF are not compared.
  // Requiring leftGot <= logGot keeps the loop below within bytes really read from the log.
  ours = ours && engine::FileRead(log, 0, logBytes.data(), logBytes.size(), logGot) == 0 &&
         engine::FileRead(left, 0, leftBytes.data(), leftBytes.size(), leftGot) == 0 &&
         leftGot <= logGot;
  // With an empty Temp.DBF leftGot is 0, the loop does not run and ours stays true.
  for (std::size_t i = 0; ours && i < leftGot; ++i)
    if ((i == 0 || i >= 8) && leftBytes[i] != logBytes[i]) ours = false;
  if (log.IsOpen()) engine::FileClose(log);
  if (left.IsOpen()) engine::FileClose(left);
  return ours;
}

// Work files of an interrupted pack or repair, seen without following a link, under the
// exact names vorpack works under; each line says what the next vorpack does with it.
void CheckLeftovers(CheckResult& r) {
  engine::OsFolder folder;
  if (engine::FolderOpen(r.Directory, folder) != 0) return;
  for (const char* name : {"Temp.DBF", "Temp.DBT", "VRN5.BAK", "VRN5.DBK"}) {
    engine::EntryKind kind = engine::EntryKind::Missing;
    // An entry whose kind cannot be found out is passed over like one that does not exist.
    if (engine::EntryKindAt(folder, name, kind) != 0 || kind == engine::EntryKind::Missing)
      continue;
    const std::string found = folder.PathOf(name);
    // The kind is tested before TempDbfLeftByAPack is called, so that function opens Temp.DBF only
    // after it was seen to be a regular file.
    if (kind != engine::EntryKind::Regular)
      Add(r, LineKind::Note,
          found + (kind == engine::EntryKind::Link ? " is a symbolic link" : " is not a regular file") +
              "; vorpack will not run while it is there");
    else if (std::string_view(name) == "Temp.DBF" && !TempDbfLeftByAPack(r, folder))
      Add(r, LineKind::Note,
          found + " is not a file an earlier pack left (it does not begin with this log's "
                  "header); vorpack will not run while it is there");
    else
      Add(r, LineKind::Note,
          found + " is left over from a pack; vorpack removes it on its next run");
  }
  // The copy's name is built from the resolved path's last part, so it follows the name the file
  // really has in the folder. MemoPath is empty when there is no memo file.
  for (const std::string* path : {&r.DataPath, &r.MemoPath}) {
    if (path->empty()) continue;
    const std::string name = CopyInProgressName(BaseName(*path));
    engine::EntryKind kind = engine::EntryKind::Missing;
    if (engine::EntryKindAt(folder, name, kind) != 0 || kind == engine::EntryKind::Missing)
      continue;
    Add(r, LineKind::Note,
        kind == engine::EntryKind::Regular
            ? folder.PathOf(name) + " is an unfinished copy left by a repair that was stopped "
                                    "before it changed anything; vorcheck --repair removes it"
            : folder.PathOf(name) + std::string(kind == engine::EntryKind::Link
                                                    ? " is a symbolic link"
                                                    : " is not a regular file") +
                  "; vorcheck --repair will not run while it is there");
  }
  engine::FolderClose(folder);
}

// Each record's delete flag, and its memo reference, in runs through the window.
bool CheckRecords(CheckResult& r, WindowReader& data, const DataLayout& layout,
                  MemoCheck* memo) {
  // Each record adds to exactly one of these, so after a full pass they add up to layout.Present.
  int64_t active = 0, deleted = 0, invalid = 0;
  // Without a MEMOFLD field this is null, and the loop looks at delete flags only.
  const Field* memoField = layout.MemoField >= 0 ? &layout.Fields[size_t(layout.MemoField)] : nullptr;
  for (int64_t n = 1; n <= layout.Present; ++n) {
    size_t got = 0;
    // Record numbers start at 1: with a header of 769 bytes and records of 300, record 3 starts at
    // 769 + 2 * 300 = 1369. CheckDataHeader has made sure that RecordLength is at least 1, and as
    // a 16-bit value it stays below WindowBytes.
    const uint8_t* rec = View(data, layout.HeaderLength + (n - 1) * layout.RecordLength,
                              size_t(layout.RecordLength), got);
    // Present counts whole records only, so a short view here means the file changed or a read
    // failed. A view that is merely short leaves data.Error at 0, hence ErrReadShort as the
    // fallback.
    if (rec == nullptr || got < size_t(layout.RecordLength)) {
      Add(r, LineKind::Fatal,
          Fmt("%s: %s", data.File.Path.c_str(),
              engine::DbErrorText(data.Error != 0 ? data.Error : engine::ErrReadShort)));
      return false;
    }
    const uint8_t flag = rec[0];
    if (flag == ' ') {
      ++active;
    } else if (flag == '*') {
      ++deleted;
    } else {
      ++invalid;
      AddRecordLine(r, LineKind::Problem,
                    Fmt("record %lld: delete flag 0x%02X is neither a blank nor '*'; vorlan "
                        "skips the record", static_cast<long long>(n), flag));
    }
    // A record whose flag byte is the end mark 0x1A was counted as invalid above, but its memo
    // field is not taken for a reference.
    if (memo != nullptr && memoField != nullptr && flag != 0x1A) {
      // Field offsets count from the delete flag, which is byte 0, so the first field has offset 1
      // and no correction is needed. The view points into the data window and holds only until the
      // next View on data; memo blocks are read through the memo file's own window, which leaves
      // it intact.
      const std::string_view ref(reinterpret_cast<const char*>(rec) + memoField->Offset,
                                 size_t(memoField->Length));
      if (!CheckMemoReference(r, *memo, n, ref)) return false;
    }
  }
  AddLeftOutLine(r);
  // Only a note when flags are bad, since AddRecordLine has already counted each of those records
  // as a problem.
  Add(r, invalid == 0 ? LineKind::Ok : LineKind::Note,
      Fmt("records: %lld active, %lld marked deleted, %lld with a bad delete flag",
          static_cast<long long>(active), static_cast<long long>(deleted),
          static_cast<long long>(invalid)));
  return true;
}

}  // namespace

// Every prefix is padded to nine characters so that the texts line up; RunCheck and the lock test
// write their own lines to the same width.
std::string FormatLine(const ReportLine& line) {
  switch (line.Kind) {
    case LineKind::Ok: return "ok       " + line.Text;
    case LineKind::Note: return "note     " + line.Text;
    case LineKind::Problem: return "PROBLEM  " + line.Text;
    case LineKind::Repaired: return "repaired " + line.Text;
    case LineKind::Fatal: return "cannot   " + line.Text;
  }
  return line.Text;
}

// Runs the checks in order of dependence and returns early, with the lines so far, once a later
// step would have nothing sound to work on. The WindowReader destructors close the files on those
// early returns. RunCheck calls it again after a repair, and each call starts from an empty
// result.
CheckResult CheckLog(const std::string& directory) {
  CheckResult r;
  r.Directory = directory;
  const std::string dataName = Join(directory, tools::DataFileName);
  const std::string memoName = Join(directory, tools::MemoFileName);

  if (engine::PackSwitchPending(dataName)) {
    // The check still goes on over the files as they are; this flag is what keeps RunCheck from
    // repairing them.
    r.PackPending = true;
    Add(r, LineKind::Problem,
        "a pack switch was left half done (" + engine::PackJournalName(dataName) +
            " exists); run vorpack to complete or undo it before anything else");
  } else {
    Add(r, LineKind::Ok, "no pack switch left half done");
  }

  int16_t code = engine::ResolveFileName(dataName, r.DataPath);
  if (code != 0) {
    r.DataPath.clear();
    Add(r, LineKind::Fatal, Fmt("VRN5.DBF: %s", engine::DbErrorText(code)));
    return r;
  }
  WindowReader data;
  code = OpenReader(r.DataPath, data);
  if (code != 0) {
    Add(r, LineKind::Fatal, Fmt("%s: %s", r.DataPath.c_str(), engine::DbErrorText(code)));
    return r;
  }
  // From here on an empty MemoPath stands for "no memo file": it leads to the problem line below,
  // and CheckLeftovers and CheckEngineOpens skip their memo part.
  if (engine::ResolveFileName(memoName, r.MemoPath) != 0) r.MemoPath.clear();

  DataLayout layout;
  // The order matters: CheckRecordCount divides by RecordLength, which only CheckDataHeader has
  // shown to be nonzero and in keeping with the fields. It also sets Present, which CheckRecords
  // and CheckTail build on.
  if (!CheckDataHeader(r, data, layout) || !CheckRecordCount(r, data, layout)) return r;

  // The memo file: its header first, then each record's reference as the records pass.
  MemoCheck memo;
  bool memoUsable = false;
  if (r.MemoPath.empty()) {
    Add(r, LineKind::Problem, "VRN5.DBT is missing; no memo can be read or added");
  } else {
    code = OpenReader(r.MemoPath, memo.File);
    if (code != 0) {
      Add(r, LineKind::Fatal, Fmt("%s: %s", r.MemoPath.c_str(), engine::DbErrorText(code)));
      return r;
    }
    // A dBASE IV memo file is not one to check by these rules, nor to repair.
    size_t got = 0;
    const uint8_t* at = View(memo.File, 0, engine::MemoBlockSize, got);
    // The header block is copied because the next View may refill the window that at points into.
    // After a failed read the range is empty.
    const std::vector<uint8_t> head(at, at == nullptr ? at : at + got);
    at = View(memo.File, engine::MemoBlockSize, 4, got);
    if (engine::MemoFileKind(layout.Version, head, {at, at == nullptr ? 0 : got}) != 0) {
      Add(r, LineKind::Fatal,
          "VRN5.DBT is not a dBASE III memo file (dBASE IV memo blocks, or a block size "
          "other than 512 in its header); vorlan, vorpack and vorcheck leave this log as it is");
      return r;
    }
    memoUsable = CheckMemoHeader(r, memo);
    // A false memoUsable alone only drops the reference checks and the records are still read;
    // CouldNotCheck ends the whole check.
    if (r.CouldNotCheck) return r;
    if (layout.MemoField < 0)
      Add(r, LineKind::Problem, "VRN5.DBF has no MEMOFLD field; memo references not checked");
  }

  if (!CheckRecords(r, data, layout, memoUsable ? &memo : nullptr)) return r;
  // Has to wait until all records have passed, because only then is memo.UsedEnd past every memo
  // in use.
  if (memoUsable) FinishMemoCheck(r, memo);
  CloseReader(memo.File);
  if (!CheckTail(r, data, layout)) return r;
  CloseReader(data);

  // Both readers are closed by now; the last two steps work from the paths in r and open the files
  // anew.
  CheckLeftovers(r);
  CheckEngineOpens(r);
  return r;
}

int RunCheck(const std::string& directory, bool repair, std::string& out) {
  auto emit = [&out](const CheckResult& r, size_t from) {
    for (size_t i = from; i < r.Lines.size(); ++i) out += FormatLine(r.Lines[i]) + "\n";
  };
  const std::string dataName = Join(directory, tools::DataFileName);
  // The claim is held through the check, the repair and the second check, so that the repair works
  // on the same state the check described.
  engine::LogGuard guard;
  const int16_t claim = engine::ClaimLogAlone(dataName, guard);
  if (claim == engine::ErrLockViolation) {
    out += "cannot   the log is in use (vorlan, vorpack or another vorcheck has it open); "
           "run vorcheck when nobody uses it\n";
    return ExitCouldNotCheck;
  }
  // A missing VRN5.DBF is let through, because CheckLog reports it itself and first looks for a
  // half-done pack switch.
  if (claim != 0 && claim != engine::ErrFileNotFound) {
    out += Fmt("cannot   VRN5.DBF: %s\n", engine::DbErrorText(claim));
    return ExitCouldNotCheck;
  }

  CheckResult r = CheckLog(directory);
  emit(r, 0);
  // Could-not-check outranks problems: a log with three problems and a failed read gives
  // ExitCouldNotCheck, and the repair below is then not tried.
  int code = r.CouldNotCheck ? ExitCouldNotCheck : r.Problems > 0 ? ExitProblems : ExitClean;
  if (repair && code == ExitProblems) {
    if (r.PackPending) {
      out += "cannot   no repair while a pack switch is half done: run vorpack first\n";
    } else if (!r.FixRecordCount && !r.FixEndMark && !r.FixNextBlock) {
      // Reached, for example, when the only problem is a missing VRN5.DBT, which sets none of the
      // Fix flags. The exit code stays ExitProblems.
      out += "note     none of these problems has a safe repair; nothing was changed\n";
    } else {
      // The copy carries the paths and the wanted values over to RepairLog; its lines are cleared
      // so that only the repair's own are printed.
      CheckResult done = r;
      done.Lines.clear();
      const RepairOutcome outcome = RepairLog(done);
      emit(done, 0);
      if (outcome == RepairOutcome::Failed) {
        code = ExitCouldNotCheck;
      } else if (outcome == RepairOutcome::Done) {
        // The files are read afresh, and this second verdict replaces the first. An outcome other
        // than Failed or Done leaves the code at ExitProblems.
        CheckResult again = CheckLog(directory);
        out += "--- after the repair:\n";
        emit(again, 0);
        code = again.CouldNotCheck ? ExitCouldNotCheck
                                   : again.Problems > 0 ? ExitProblems : ExitClean;
        // The result line prints r.Problems, so it must show what is left: three problems before
        // and one after gives "1 problem(s) found".
        r.Problems = again.Problems;
      }
    }
  }
  // The hint about --repair appears only when no repair was asked for and at least one Fix flag is
  // set.
  out += code == ExitClean ? "result: clean\n"
         : code == ExitProblems
             ? Fmt("result: %d problem(s) found%s\n", r.Problems,
                   repair || (!r.FixRecordCount && !r.FixEndMark && !r.FixNextBlock)
                       ? ""
                       : " (vorcheck --repair makes the safe repairs)")
             : std::string("result: could not check\n");
  engine::ReleaseLogGuard(guard);
  return code;
}

}  // namespace checker
