// Writes an empty log (the data file's header and descriptors, and a new memo file) and
// the starter configuration beside it.
#include "db/new_log.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/db_errors.h"
#include "engine/dbt_file.h"
#include "engine/engine_settings.h"
#include "engine/file_seam.h"
#include "engine/folder_files.h"

namespace tools {

namespace {

struct FieldSpec {
  const char* Name;
  uint8_t Length;
};

constexpr std::array<FieldSpec, 23> LogFields = {{
    {"FN01", 22}, {"FN02", 12}, {"FN03", 7}, {"FN04", 23}, {"FN05", 23}, {"FN06", 31},
    {"FN07", 25}, {"FN08", 10}, {"FN09", 20}, {"FN10", 19}, {"FN11", 27}, {"FN12", 27},
    {"FN13", 26}, {"FN14", 24}, {"FN15", 52}, {"FN16", 1}, {"FN17", 40},
    {"STARTDATE", 8}, {"STARTTIME", 5}, {"STOPDATE", 8}, {"STOPTIME", 5},
    {"ELAPSETIME", 5}, {"MEMOFLD", 10},
}};

// The 23 lines before the mode line's place is known, and the notes after them.
constexpr const char* kConfigHead =
    "Vorlan Log\n"
    "\n"
    "General\n"
    "Open\n"
    "112 007 015 012\n";
constexpr const char* kConfigTail =
    "\n"
    "Category: \n"
    "Status: \n"
    "By: \n"
    "Contact: \n"
    "Company: \n"
    "Topic \n"
    "Location: \n"
    "Ref: \n"
    "Phone: \n"
    "Phone 2 \n"
    "Version: \n"
    "Assigned: \n"
    "Product: \n"
    "Reference: \n"
    "Area: \n"
    "Follow up \n"
    "\n"
    "# The configuration of vorlan. vorlan reads the 23 lines above by their place,\n"
    "# one value a line, and ignores everything from line 24 on, like these notes.\n"
    "# A line longer than its value is cut; nothing is trimmed, so blanks count.\n"
    "#\n"
    "#  line 1   title of the log, shown in the top frame (35 characters)\n"
    "#  line 2   folder of VRN5.DBF and VRN5.DBT, put in front of the file names:\n"
    "#           empty for the folder vorlan is started in, else ending in /\n"
    "#  line 3   what field 1 of a new record starts with (22 characters)\n"
    "#  line 4   what field 2 of a new record starts with (12 characters)\n"
    "#  line 5   colours of the header, text, highlights and alerts, each\n"
    "#           background * 16 + foreground\n"
    "#  line 6   modes: empty for one user at a time; N when several users (or two\n"
    "#           vorlans) may have the log open at once; D for a door (vorlan(1))\n"
    "#  line 7   door mode only: the folder of DOOR.SYS, ending in / (empty: the\n"
    "#           folder vorlan is started in)\n"
    "#  lines 8 to 23  the labels of fields 1 to 16, at most 13 14 4 13 15 6 12 5 10\n"
    "#           8 10 10 11 13 9 10 characters; in door mode fields 9 and 10 start\n"
    "#           with the caller's data phone and home phone\n"
    "#\n"
    "# More examples (local, door, shared): /usr/share/doc/vorlan/examples/\n";

std::string Join(std::string_view dir, const char* name) {
  std::string path(dir.empty() ? "." : dir);
  if (path.back() != '/') path += '/';
  return path + name;
}

std::string EmptyMemoFile() {
  std::string b(engine::MemoBlockSize + 1, '\0');
  b[0] = 1;  // next free block
  b[engine::MemoBlockSize] = char(engine::MemoEndMark);
  return b;
}

// The folder the files go in, and how they are to be made there.
struct Place {
  engine::OsFolder Folder;
  bool Shared = false;  // set-group-ID
  gid_t Group = 0;
};

// Makes name in the folder with these bytes, made durable. In a shared folder the file
// gets the folder's group and group read and write (the kernel gives the group already
// where it keeps set-group-ID semantics; the mode the umask left is widened for the
// group only). mode: when not 0, the file's mode instead (the configuration takes the
// data file's).
int16_t WriteNewFile(const Place& place, const char* name, const std::string& bytes,
                     mode_t mode, mode_t& madeMode, std::string& why) {
  engine::OsFile file;
  int16_t code = engine::FileCreateAt(place.Folder, name, 0666, file);
  if (code != 0) {
    why = place.Folder.PathOf(name) + ": " +
          (code == engine::ErrTargetExists ? std::string("already exists; not overwriting it")
                                           : engine::DbErrorText(code));
    return code;
  }
  struct stat st {};
  code = engine::ActiveFileSeam().Stat(file.Fd, &st) == 0 ? 0 : engine::CodeFromErrno(errno);
  if (code == 0 && place.Shared && st.st_gid != place.Group)
    engine::FileSetOwner(file, static_cast<uid_t>(-1), place.Group);  // best effort
  madeMode = mode != 0 ? mode : (st.st_mode & 0777) | (place.Shared ? S_IRGRP | S_IWGRP : 0);
  if (code == 0 && madeMode != (st.st_mode & 0777)) code = engine::FileSetMode(file, madeMode);
  if (code == 0) code = engine::FileWrite(file, 0, bytes.data(), bytes.size());
  if (code == 0) code = engine::FileSync(file);
  const int16_t closeCode = engine::FileClose(file);
  if (code == 0) code = closeCode;
  if (code != 0) {
    why = place.Folder.PathOf(name) + ": " + engine::DbErrorText(code);
    engine::FileRemoveAt(place.Folder, name);  // leave nothing half made behind
  }
  return code;
}

// Opens the folder (making it first when asked and missing); a link the user named as
// the folder is followed, since the user chose it.
int16_t OpenPlace(std::string_view directory, const NewLogOptions& options, Place& place,
                  NewLogReport& report, std::string& why) {
  const std::string dir(directory.empty() ? "." : directory);
  struct stat st {};
  if (options.MakeFolder && engine::ActiveFileSeam().StatPath(dir.c_str(), &st) != 0 &&
      errno == ENOENT) {
    if (::mkdir(dir.c_str(), 0777) != 0) {
      const int err = errno;
      why = dir + ": " +
            (err == ENOENT ? std::string("the folder it would be made in does not exist "
                                         "(vornewlog makes one folder, not a path)")
                           : std::string(std::strerror(err)));
      return engine::CodeFromErrno(err);
    }
    report.MadeFolder = true;
  }
  int16_t code = engine::FolderOpen(dir + "/.", place.Folder);
  if (code != 0) {
    why = dir + ": " + (code == engine::ErrPathNotFound || code == engine::ErrFileNotFound
                            ? std::string("no such folder")
                            : engine::DbErrorText(code));
    return code;
  }
  place.Folder.Path = dir;
  if (engine::ActiveFileSeam().Stat(place.Folder.Fd, &st) == 0 && (st.st_mode & S_ISGID)) {
    place.Shared = true;
    place.Group = st.st_gid;
    // A folder made here inside a shared one is for the group too: its members make the
    // export and the pack's work files in it.
    if (report.MadeFolder && !(st.st_mode & S_IWGRP))
      engine::ActiveFileSeam().ChangeMode(place.Folder.Fd, (st.st_mode & 07777) | S_IWGRP);
  }
  return 0;
}

}  // namespace

std::string EmptyLogTable(int year, int month, int day) {
  const int headerLength = 32 + 32 * int(LogFields.size()) + 1;
  int recordLength = 1;
  for (const FieldSpec& f : LogFields) recordLength += f.Length;

  std::string b(size_t(headerLength) + 1, '\0');
  b[0] = char(0x83);
  b[1] = char(year - 1900);
  b[2] = char(month);
  b[3] = char(day);
  // Bytes 4-7: record count 0.
  b[8] = char(headerLength & 0xFF);
  b[9] = char(headerLength >> 8);
  b[10] = char(recordLength & 0xFF);
  b[11] = char(recordLength >> 8);
  b[29] = char(0x01);  // language driver: code page 437
  for (size_t i = 0; i < LogFields.size(); ++i) {
    char* d = b.data() + 32 + 32 * i;
    std::memcpy(d, LogFields[i].Name, std::strlen(LogFields[i].Name));
    d[11] = i + 1 == LogFields.size() ? 'M' : 'C';
    d[16] = char(LogFields[i].Length);
  }
  b[size_t(headerLength) - 1] = char(0x0D);
  b[size_t(headerLength)] = char(0x1A);
  return b;
}

std::string StarterConfiguration(bool shared) {
  return std::string(kConfigHead) + (shared ? "N\n" : "\n") + kConfigTail;
}

int16_t CreateNewLog(std::string_view directory, const NewLogOptions& options,
                     NewLogReport& report, std::string& why) {
  report = NewLogReport{};
  // A file of either name, in any letter case, is never touched.
  for (const char* name : {DataFileName, MemoFileName}) {
    const std::string path = Join(directory, name);
    std::string found;
    const int16_t code = engine::ResolveFileName(path, found);
    if (code == 0) {
      why = found + " already exists; not overwriting it";
      return engine::ErrAccessDenied;
    }
    if (code != engine::ErrFileNotFound && !(code == engine::ErrPathNotFound && options.MakeFolder)) {
      why = path + ": " + (code == engine::ErrPathNotFound ? std::string("no such folder")
                                                           : engine::DbErrorText(code));
      return code;
    }
  }
  Place place;
  if (const int16_t code = OpenPlace(directory, options, place, report, why); code != 0)
    return code;
  report.SharedFolder = place.Shared;
  report.GroupId = place.Group;

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  mode_t dataMode = 0, memoMode = 0;
  int16_t code = WriteNewFile(place, DataFileName,
                              EmptyLogTable(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                              0, dataMode, why);
  if (code == 0) {
    code = WriteNewFile(place, MemoFileName, EmptyMemoFile(), 0, memoMode, why);
    if (code != 0) engine::FileRemoveAt(place.Folder, DataFileName);  // no half-made log
  }
  report.LogMade = code == 0;
  if (code == 0 && options.WriteConfig) {
    std::string found;
    if (engine::ResolveFileName(place.Folder.PathOf(ConfigFileName), found) == 0) {
      report.ExistingConfig = found;
    } else {
      mode_t configMode = 0;
      // Readable by whoever may read the log, written by its owner only: the others start
      // vorlan with what it says.
      code = WriteNewFile(place, ConfigFileName, StarterConfiguration(place.Shared),
                          dataMode & ~mode_t(S_IWGRP | S_IWOTH), configMode, why);
      if (code == engine::ErrTargetExists) {  // an entry that is no file (a dangling link)
        report.ExistingConfig = place.Folder.PathOf(ConfigFileName);
        why.clear();
        code = 0;
      } else if (code == 0) {
        report.ConfigWritten = true;
        report.ConfigPath = place.Folder.PathOf(ConfigFileName);
      }
    }
  }
  engine::FolderClose(place.Folder);
  return code;
}

int16_t CreateEmptyLog(std::string_view directory, std::string& why) {
  NewLogReport report;
  return CreateNewLog(directory, NewLogOptions{}, report, why);
}

}  // namespace tools
