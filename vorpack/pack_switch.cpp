// The pack journal and the switch of the packed files (pack_switch.h).
#include "vorpack/pack_switch.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "engine/db_errors.h"
#include "engine/file_seam.h"
#include "engine/log_guard.h"

namespace packer {

namespace {

constexpr const char* JournalTitle = "VORPACK JOURNAL 1";

std::string Resolved(const std::string& name) {
  std::string actual;
  return engine::ResolveFileName(name, actual) == 0 ? actual : name;
}

std::uint32_t CheckSum(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

bool StatOf(const PackNames& n, const std::string& name, struct stat& st) {
  return engine::EntryStatAt(n.Dir, BaseName(name), st) == 0;
}

// The size of a regular file of that name, -1 for anything else.
std::int64_t SizeOf(const PackNames& n, const std::string& name) {
  struct stat st;
  return StatOf(n, name, st) && S_ISREG(st.st_mode) ? std::int64_t(st.st_size) : -1;
}

bool SameFile(const PackNames& n, const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return StatOf(n, a, sa) && StatOf(n, b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::int16_t SyncFolder(const PackNames& n, bool sync) {
  return sync ? engine::FileSyncFolder(n.Folder) : 0;
}

struct Journal {
  std::string Data, Memo, NewData, NewMemo;
  std::int64_t NewDataSize = -1, NewMemoSize = -1;
};

// A name in the journal is a bare file name.
bool PlainName(const std::string& s) {
  return !s.empty() && s.find('/') == std::string::npos && s != "." && s != "..";
}

bool ParseJournal(const std::string& text, Journal& j) {
  const auto sumAt = text.rfind("sum ");
  if (sumAt == std::string::npos || (sumAt > 0 && text[sumAt - 1] != '\n')) return false;
  unsigned sum = 0;
  char tail = 0;
  if (std::sscanf(text.c_str() + sumAt, "sum %8x%c", &sum, &tail) != 2 || tail != '\n')
    return false;
  if (sum != CheckSum(std::string_view(text).substr(0, sumAt))) return false;
  char data[256], memo[256], newData[256], newMemo[256], title[64];
  long long dataSize = -1, memoSize = -1;
  const int got = std::sscanf(text.c_str(),
                              "%63[^\n]\ndata %255[^\n]\nmemo %255[^\n]\nnewdata %255s %lld\n"
                              "newmemo %255s %lld\n",
                              title, data, memo, newData, &dataSize, newMemo, &memoSize);
  if (got != 7 || std::string(title) != JournalTitle) return false;
  j = {data, memo, newData, newMemo, dataSize, memoSize};
  return PlainName(j.Data) && PlainName(j.Memo) && PlainName(j.NewData) &&
         PlainName(j.NewMemo) && j.NewDataSize >= 0 && j.NewMemoSize >= 0;
}

// The journal's text, or false when it cannot be read whole.
bool ReadJournal(const PackNames& n, std::string& text) {
  engine::OsFile file;
  if (engine::FileOpenAt(n.Dir, BaseName(n.Journal), file) != 0) return false;
  std::int64_t size = 0;
  bool ok = engine::FileSize(file, size) == 0 && size > 0 && size < 4096;
  if (ok) {
    text.assign(std::size_t(size), '\0');
    ok = engine::FileReadExact(file, 0, text.data(), text.size()) == 0;
  }
  engine::FileClose(file);
  return ok;
}

}  // namespace

std::string BaseName(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

engine::EntryKind KindOf(const PackNames& n, const std::string& name) {
  engine::EntryKind kind = engine::EntryKind::Missing;
  // A name that cannot be looked at counts as there (so nothing is taken for gone).
  if (engine::EntryKindAt(n.Dir, BaseName(name), kind) != 0) return engine::EntryKind::Other;
  return kind;
}

bool FileThere(const PackNames& n, const std::string& name) {
  return KindOf(n, name) != engine::EntryKind::Missing;
}

std::int16_t RemoveIfRegular(const PackNames& n, const std::string& name) {
  switch (KindOf(n, name)) {
    case engine::EntryKind::Missing: return 0;
    case engine::EntryKind::Regular: return engine::FileRemoveAt(n.Dir, BaseName(name));
    default: return engine::ErrTargetExists;
  }
}

PackNames NamesFor(std::string_view folder) {
  PackNames n;
  n.Folder = std::string(folder);
  if (!n.Folder.empty() && n.Folder.back() != '/') n.Folder += '/';
  n.Data = Resolved(n.Folder + "VRN5.DBF");
  n.Memo = Resolved(n.Folder + "VRN5.DBT");
  n.NewData = n.Folder + "Temp.DBF";
  n.NewMemo = n.Folder + "Temp.DBT";
  n.Backup = n.Folder + "VRN5.BAK";
  n.OldData = n.Folder + "VRN5.DBK";
  n.Journal = engine::PackJournalName(n.Folder + "VRN5.DBF");
  return n;
}

std::int16_t WriteJournal(const PackNames& n, std::int64_t newDataSize,
                          std::int64_t newMemoSize, bool sync, const struct stat& like) {
  char sizes[96];
  std::snprintf(sizes, sizeof sizes, "%lld", static_cast<long long>(newDataSize));
  std::string text = std::string(JournalTitle) + "\ndata " + BaseName(n.Data) + "\nmemo " +
                     BaseName(n.Memo) + "\nnewdata " + BaseName(n.NewData) + " " + sizes;
  std::snprintf(sizes, sizeof sizes, "%lld", static_cast<long long>(newMemoSize));
  text += "\nnewmemo " + BaseName(n.NewMemo) + " " + sizes + "\n";
  char sum[32];
  std::snprintf(sum, sizeof sum, "sum %08x\n", unsigned(CheckSum(text)));
  text += sum;

  engine::OsFile file;
  // Made private, then given the data file's owner and mode.
  std::int16_t code = engine::FileCreateAt(n.Dir, BaseName(n.Journal), 0600, file);
  if (code != 0) return code;
  code = GiveOwnerAndMode(file, like, 0666);
  if (code == 0) code = engine::FileWrite(file, 0, text.data(), text.size());
  if (code == 0 && sync) code = engine::FileSync(file);
  const std::int16_t closed = engine::FileClose(file);
  if (code == 0) code = closed;
  if (code == 0) code = SyncFolder(n, sync);
  if (code != 0) engine::FileRemoveAt(n.Dir, BaseName(n.Journal));
  return code;
}

std::int16_t GiveOwnerAndMode(const engine::OsFile& file, const struct stat& like,
                              mode_t modeBits) {
  struct stat now;
  if (engine::ActiveFileSeam().Stat(file.Fd, &now) != 0) return engine::FailWithErrno(errno);
  std::int16_t code = 0;
  if (now.st_uid != like.st_uid || now.st_gid != like.st_gid)
    code = engine::FileSetOwner(file, like.st_uid, like.st_gid);
  // After the owner: a change of owner may clear mode bits.
  if (code == 0) code = engine::FileSetMode(file, like.st_mode & modeBits);
  return code;
}

std::int16_t DropJournal(const PackNames& n, bool sync) {
  std::int16_t code = engine::FileRemoveAt(n.Dir, BaseName(n.Journal));
  if (code == engine::ErrFileNotFound) code = 0;
  if (code == 0) code = SyncFolder(n, sync);
  return code;
}

namespace {

// The renames of the switch, in order; none ever replaces a file (a replacing rename
// fails on shares whose server will not replace a file that is open).
struct Rename {
  const std::string* From;
  const std::string* To;
};

std::array<Rename, 4> Renames(const PackNames& n) {
  return {{{&n.Memo, &n.Backup}, {&n.NewMemo, &n.Memo}, {&n.Data, &n.OldData},
           {&n.NewData, &n.Data}}};
}

// Renames from step first on, then syncs the folder.
std::int16_t RenameFrom(const PackNames& n, std::size_t first, bool sync) {
  const auto steps = Renames(n);
  for (std::size_t i = first; i < steps.size(); ++i)
    if (const std::int16_t code = engine::FileRenameNoReplace(*steps[i].From, *steps[i].To);
        code != 0)
      return code;
  return SyncFolder(n, sync);
}

// The old files' last names; one that will not go stays as a copy of the old file.
void DeleteOldFiles(const PackNames& n) {
  RemoveIfRegular(n, n.Backup);
  RemoveIfRegular(n, n.OldData);
}

}  // namespace

std::int16_t SwitchIn(const PackNames& n, bool sync, SwitchStage& stage) {
  stage = SwitchStage::NotStarted;
  std::int16_t code = engine::FileRenameNoReplace(n.Memo, n.Backup);
  if (code != 0) {
    // Nothing was renamed: the old log stands as it was.
    DropJournal(n, sync);
    return code;
  }
  stage = SwitchStage::Half;
  // Until the renames are durable the journal stays: the next run makes them so.
  code = RenameFrom(n, 1, sync);
  if (code != 0) return code;
  DeleteOldFiles(n);
  code = engine::FileRemoveAt(n.Dir, BaseName(n.Journal));
  if (code != 0 && code != engine::ErrFileNotFound) return code;
  stage = SwitchStage::Packed;
  return SyncFolder(n, sync);
}

std::int16_t CompleteSwitch(const PackNames& names, bool sync, Recovery& what) {
  what = Recovery::Nothing;
  std::string text;
  Journal j;
  if (!ReadJournal(names, text) || !ParseJournal(text, j)) {
    // Cut off while being written, so before any rename: the old log is whole. (Unless
    // the names say otherwise: then the journal was lost later, and nothing is touched.)
    if (!FileThere(names, names.Memo) || !FileThere(names, names.Data) ||
        FileThere(names, names.Backup) || FileThere(names, names.OldData))
      return engine::ErrPackJournal;
    RemoveWorkFiles(names);
    what = Recovery::Discarded;
    return DropJournal(names, sync);
  }
  PackNames n = names;
  n.Data = n.Folder + j.Data;
  n.Memo = n.Folder + j.Memo;
  n.NewData = n.Folder + j.NewData;
  n.NewMemo = n.Folder + j.NewMemo;

  // A rename done as link and unlink may have stopped between the two.
  for (const Rename& step : Renames(n))
    if (FileThere(n, *step.From) && FileThere(n, *step.To) && SameFile(n, *step.From, *step.To))
      RemoveIfRegular(n, *step.From);

  const bool m = FileThere(n, n.Memo), nm = FileThere(n, n.NewMemo), b = FileThere(n, n.Backup);
  const bool d = FileThere(n, n.Data), nd = FileThere(n, n.NewData), k = FileThere(n, n.OldData);
  const bool dataWhole = nd && SizeOf(n, n.NewData) == j.NewDataSize;
  const bool memoWhole = nm && SizeOf(n, n.NewMemo) == j.NewMemoSize;
  // How many renames were done, judged by the names that exist.
  int done = -1;
  if (m && nm && d && nd && !b && !k) done = 0;
  else if (!m && nm && d && nd && b && !k) done = 1;
  else if (m && !nm && d && nd && b && !k) done = 2;
  else if (m && !nm && !d && nd && b && k) done = 3;
  else if (m && !nm && d && !nd) done = 4;  // the old files may be deleted already
  if (done < 0 && m && d && !b && !k && nm != nd) {
    // The old memo file never moved, so nothing was renamed, but a packed file is gone:
    // give the switch up; the old log is whole.
    RemoveWorkFiles(n);
    what = Recovery::Discarded;
    return DropJournal(n, sync);
  }
  if (done < 0 || (done < 4 && !dataWhole) || (done < 2 && !memoWhole))
    return engine::ErrPackJournal;
  const std::int16_t code = RenameFrom(n, std::size_t(done), sync);
  if (code != 0) return code;
  what = Recovery::Completed;
  DeleteOldFiles(n);
  return 0;
}

void RemoveWorkFiles(const PackNames& n) {
  RemoveIfRegular(n, n.NewData);
  RemoveIfRegular(n, n.NewMemo);
}

}  // namespace packer
