// vorcheck's repairs (see log_check.h): each changed file is first copied beside it,
// through the log's open folder and never through a link, under a temporary name that
// becomes the copy's name only once the copy is whole and synced.
#include <cerrno>
#include <sys/stat.h>

#include "engine/db_errors.h"
#include "engine/file_seam.h"
#include "engine/folder_files.h"
#include "vorcheck/check_parts.h"

namespace checker {

using namespace detail;

namespace {

constexpr int MaxCopyNames = 1000;

// The names one copy needs: written as TempName, renamed to FinalName.
struct CopyPlan {
  std::string Source;     // the file copied and then changed
  std::string TempName;   // inside the folder
  std::string FinalName;  // inside the folder
  bool RemoveLeftover = false;  // TempName holds an unfinished copy of an earlier repair
};

const char* RefusalText(engine::EntryKind kind) {
  return kind == engine::EntryKind::Link ? " is a symbolic link" : " is not a regular file";
}

// Finds the names for a copy of source: the temporary name (an unfinished copy there is
// removed later), and the first copy name not taken by a regular file. Refused, with
// why, when one of the names looked at is a link or anything but a regular file.
RepairOutcome PlanCopy(const engine::OsFolder& folder, const std::string& source,
                       CopyPlan& plan, std::string& why) {
  const std::string base = BaseName(source);
  plan.Source = source;
  plan.TempName = CopyInProgressName(base);
  engine::EntryKind kind = engine::EntryKind::Missing;
  auto look = [&](const std::string& name) {
    const int16_t code = engine::EntryKindAt(folder, name, kind);
    if (code != 0) why = folder.PathOf(name) + ": " + engine::DbErrorText(code);
    return code == 0;
  };
  if (!look(plan.TempName)) return RepairOutcome::Failed;
  if (kind != engine::EntryKind::Missing && kind != engine::EntryKind::Regular) {
    why = folder.PathOf(plan.TempName) + RefusalText(kind);
    return RepairOutcome::Refused;
  }
  plan.RemoveLeftover = kind == engine::EntryKind::Regular;
  for (int i = 0; i < MaxCopyNames; ++i) {
    std::string name = base + ".before-repair";
    if (i > 0) name += "." + std::to_string(i);
    if (!look(name)) return RepairOutcome::Failed;
    if (kind == engine::EntryKind::Missing) {
      plan.FinalName = name;
      return RepairOutcome::Done;
    }
    if (kind != engine::EntryKind::Regular) {
      why = folder.PathOf(name) + RefusalText(kind);
      return RepairOutcome::Refused;
    }
  }
  why = source + ": no free name for the copy";
  return RepairOutcome::Failed;
}

bool CannotGive(int err) { return err == EPERM || err == EINVAL || err == EOPNOTSUPP; }

// The copy gets the original's owner and group where this process may give them, and
// the original's permission bits; where the group cannot be given, no group bits, so
// that the copy is never open to more people than the file it stands for.
int16_t GiveAttributes(const engine::OsFile& copy, const struct stat& original) {
  mode_t mode = original.st_mode & 0777;
  int16_t code = engine::FileSetOwner(copy, original.st_uid, original.st_gid);
  if (code != 0 && CannotGive(engine::LastOsError())) {
    code = engine::FileSetOwner(copy, uid_t(-1), original.st_gid);
    if (code != 0 && CannotGive(engine::LastOsError())) {
      mode &= ~mode_t(0070);
      code = 0;
    }
  }
  return code == 0 ? engine::FileSetMode(copy, mode) : code;
}

// Writes the copy of original under the plan's temporary name, syncs it and renames it
// to its final name. Gives 0, or the code with why; nothing is left under either name
// when it fails (unless a removal fails too).
int16_t WriteCopy(CheckResult& r, const engine::OsFolder& folder, const engine::OsFile& original,
                  const CopyPlan& plan, std::string& why) {
  if (plan.RemoveLeftover) {
    const int16_t code = engine::FileRemoveAt(folder, plan.TempName);
    if (code != 0 && code != engine::ErrFileNotFound) {
      why = folder.PathOf(plan.TempName) + ": " + engine::DbErrorText(code);
      return code;
    }
    Add(r, LineKind::Note,
        "removed " + folder.PathOf(plan.TempName) + ", an unfinished copy of an earlier repair");
  }
  struct stat st {};
  if (engine::ActiveFileSeam().Stat(original.Fd, &st) != 0) {
    const int16_t code = engine::FailWithErrno(errno);
    why = original.Path + ": " + engine::DbErrorText(code);
    return code;
  }
  engine::OsFile copy;
  int16_t code = engine::FileCreateAt(folder, plan.TempName, 0600, copy);
  if (code != 0) {
    why = folder.PathOf(plan.TempName) + ": " + engine::DbErrorText(code);
    return code;
  }
  code = GiveAttributes(copy, st);
  std::vector<uint8_t> buffer(WindowBytes);
  for (int64_t at = 0; code == 0;) {
    size_t got = 0;
    code = engine::FileRead(original, at, buffer.data(), buffer.size(), got);
    if (code != 0 || got == 0) break;
    code = engine::FileWrite(copy, at, buffer.data(), got);
    at += int64_t(got);
  }
  if (code == 0) code = engine::FileSync(copy);
  const int16_t closed = engine::FileClose(copy);
  if (code == 0) code = closed;
  if (code == 0) {
    code = engine::FileRenameNoReplace(folder.PathOf(plan.TempName), folder.PathOf(plan.FinalName));
    if (code == 0) {
      // The copy's name must last before the file it stands for changes.
      code = engine::FileSyncFolder(folder.Path);
      if (code != 0) {
        why = folder.Path + ": " + engine::DbErrorText(code);
        engine::FileRemoveAt(folder, plan.FinalName);
        return code;
      }
      return 0;
    }
  }
  why = folder.PathOf(plan.TempName) + ": " + engine::DbErrorText(code);
  engine::FileRemoveAt(folder, plan.TempName);
  return code;
}

// Writes each patch (offset, bytes) into the plan's file after keeping its copy.
RepairOutcome PatchBytes(CheckResult& r, const engine::OsFolder& folder, const CopyPlan& plan,
                         const std::vector<std::pair<int64_t, std::string>>& patches,
                         const std::string& what) {
  engine::OsFile file;
  int16_t code = engine::FileOpen(plan.Source, file);
  if (code != 0) {
    Add(r, LineKind::Fatal,
        Fmt("repair not made (%s): %s: %s", what.c_str(), plan.Source.c_str(),
            engine::DbErrorText(code)));
    return RepairOutcome::Failed;
  }
  std::string why;
  if (WriteCopy(r, folder, file, plan, why) != 0) {
    engine::FileClose(file);
    Add(r, LineKind::Fatal, "repair not made (" + what + "): no copy could be kept: " + why);
    return RepairOutcome::Failed;
  }
  const std::string copy = folder.PathOf(plan.FinalName);
  for (const auto& [offset, bytes] : patches) {
    if (code == 0) code = engine::FileWrite(file, offset, bytes.data(), bytes.size());
  }
  if (code == 0) code = engine::FileSync(file);
  const int16_t closed = engine::FileClose(file);
  if (code == 0) code = closed;
  if (code != 0) {
    Add(r, LineKind::Fatal,
        Fmt("repair failed (%s): %s; the copy %s holds the file as it was", what.c_str(),
            engine::DbErrorText(code), copy.c_str()));
    return RepairOutcome::Failed;
  }
  Add(r, LineKind::Repaired, what + "; the file as it was is kept in " + copy);
  return RepairOutcome::Done;
}

std::string Le32Bytes(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char(value >> (8 * i));
  return bytes;
}

}  // namespace

RepairOutcome RepairLog(CheckResult& r) {
  // The data file's changes go in together, behind one copy.
  std::vector<std::pair<int64_t, std::string>> dataPatches;
  std::string what;
  if (r.FixRecordCount) {
    dataPatches.emplace_back(4, Le32Bytes(uint32_t(r.RecordCountWanted)));
    what = Fmt("VRN5.DBF: record count set to %d", r.RecordCountWanted);
  }
  if (r.FixEndMark) {
    dataPatches.emplace_back(r.EndMarkAt, std::string(1, '\x1A'));
    what += std::string(what.empty() ? "VRN5.DBF: " : ", ") +
            "end mark written behind the last whole record";
  }

  engine::OsFolder folder;
  if (const int16_t code = engine::FolderOpen(r.Directory, folder); code != 0) {
    Add(r, LineKind::Fatal,
        Fmt("repair not made: the folder %s: %s", r.Directory.c_str(), engine::DbErrorText(code)));
    return RepairOutcome::Failed;
  }
  // Every name is looked at before anything changes.
  CopyPlan dataPlan, memoPlan;
  std::string why;
  RepairOutcome outcome = RepairOutcome::Done;
  if (!dataPatches.empty()) outcome = PlanCopy(folder, r.DataPath, dataPlan, why);
  if (outcome == RepairOutcome::Done && r.FixNextBlock)
    outcome = PlanCopy(folder, r.MemoPath, memoPlan, why);
  if (outcome == RepairOutcome::Refused) {
    Add(r, LineKind::Fatal,
        "no repair made: " + why +
            "; vorcheck keeps its copies only under names that are free or hold regular "
            "files, and changed nothing (move it away and run vorcheck --repair again)");
  } else if (outcome == RepairOutcome::Failed) {
    Add(r, LineKind::Fatal, "no repair made: " + why);
  }
  if (outcome == RepairOutcome::Done && !dataPatches.empty())
    outcome = PatchBytes(r, folder, dataPlan, dataPatches, what);
  if (outcome == RepairOutcome::Done && r.FixNextBlock)
    outcome = PatchBytes(r, folder, memoPlan, {{0, Le32Bytes(uint32_t(r.NextBlockWanted))}},
                         Fmt("VRN5.DBT: next free block set to %d", r.NextBlockWanted));
  engine::FolderClose(folder);
  return outcome;
}

}  // namespace checker
