// The checks before a pack (pack_checks.h).
#include "vorpack/pack_checks.h"

#include <algorithm>
#include <array>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "engine/dbf_table.h"
#include "vorpack/pack_pass.h"

namespace packer {

namespace {

std::string UserName(uid_t uid) {
  if (const passwd* p = ::getpwuid(uid)) return p->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* g = ::getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

bool InMyGroups(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether a file this process makes in the folder can be given owner and group of st.
// Root can give any; another user only their own user and a group they belong to (or the
// folder's group, which a set-group-ID folder gives new files by itself). why gets the
// refusal's first line, and who may pack it.
bool CanGiveOwner(const Run& r, const struct stat& st, std::string& why, std::string& who) {
  if (::geteuid() == 0) return true;
  struct stat folder {};
  const bool folderGives = ::fstat(r.Names.Dir.Fd, &folder) == 0 &&
                           (folder.st_mode & S_ISGID) != 0 && folder.st_gid == st.st_gid;
  if (st.st_uid != ::geteuid()) {
    why = "belongs to user " + UserName(st.st_uid) + ",";
    who = "only that user (or root)";
  } else if (!InMyGroups(st.st_gid) && !folderGives) {
    why = "belongs to group " + GroupName(st.st_gid) + ", and user " + UserName(::geteuid()) +
          " is not in it,";
    who = "only a member of it (or root)";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool WorkNamesFree(Run& r) {
  for (const std::string* name : {&r.Names.NewData, &r.Names.NewMemo, &r.Names.Backup,
                                  &r.Names.OldData, &r.Names.Journal}) {
    const engine::EntryKind kind = KindOf(r.Names, *name);
    if (kind == engine::EntryKind::Missing || kind == engine::EntryKind::Regular) continue;
    Line(r, BaseName(*name) + " is " + Describe(kind) + ": vorpack works under that name, and");
    Line(r, "neither follows nor removes it. Take it away, then run vorpack again.");
    Line(r, "Nothing was changed.");
    return false;
  }
  return true;
}

bool LogFilesFit(Run& r) {
  if (KindOf(r.Names, r.Names.Memo) == engine::EntryKind::Missing) {
    Line(r, "The memo file " + BaseName(r.Names.Memo) + " is missing: the log is " +
                BaseName(r.Names.Data) + " and " + BaseName(r.Names.Memo) + " together.");
    Line(r, "Nothing was changed.");
    return false;
  }
  for (auto [name, st] : {std::pair{&r.Names.Data, &r.OldData}, std::pair{&r.Names.Memo, &r.OldMemo}}) {
    if (engine::EntryStatAt(r.Names.Dir, BaseName(*name), *st) != 0) {
      Line(r, BaseName(*name) + " cannot be looked at (" + LastReason() + "). Nothing was changed.");
      return false;
    }
    std::string why, who;
    if (!CanGiveOwner(r, *st, why, who)) {
      // Lines that fit the console's 80 columns (names aside).
      Line(r, BaseName(*name) + " " + why);
      Line(r, "so " + who + " can pack it so that the packed log keeps");
      Line(r, "its owner and group (" + UserName(st->st_uid) + ":" + GroupName(st->st_gid) +
                  "). Nothing was changed.");
      return false;
    }
  }
  return true;
}

bool LeftoversOurs(Run& r) {
  if (KindOf(r.Names, r.Names.NewData) != engine::EntryKind::Regular) return true;
  // The log's own header, but for the date and the record count (bytes 1 to 7).
  std::array<std::uint8_t, engine::HeaderSize> head{};
  if (engine::FileReadExact(r.Guard.File, 0, head.data(), head.size()) != 0) return true;
  const std::size_t headerLength = std::size_t(head[8] | head[9] << 8);
  std::vector<std::uint8_t> log(std::max<std::size_t>(headerLength, head.size()));
  std::vector<std::uint8_t> left(log.size());
  std::size_t logGot = 0, leftGot = 0;
  engine::OsFile file;
  bool ours = engine::FileRead(r.Guard.File, 0, log.data(), log.size(), logGot) == 0 &&
              engine::FileOpenAt(r.Names.Dir, BaseName(r.Names.NewData), file) == 0 &&
              engine::FileRead(file, 0, left.data(), left.size(), leftGot) == 0;
  if (file.IsOpen()) engine::FileClose(file);
  if (ours && leftGot > logGot) ours = false;
  for (std::size_t i = 0; ours && i < leftGot; ++i)
    if ((i == 0 || i >= 8) && left[i] != log[i]) ours = false;
  if (ours) return true;
  Line(r, BaseName(r.Names.NewData) + " is not a file an earlier pack left (it does not begin with");
  Line(r, "this log's header): vorpack works under that name but leaves this file alone.");
  Line(r, "Move it away, then run vorpack again. Nothing was changed.");
  return false;
}

}  // namespace packer
