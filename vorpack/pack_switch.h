// Putting the packed files in place of the log, so that a kill, a power cut or a full
// disk at any instant leaves either the old log or the packed one, whole.
//
// The packed files are built under work names in the log's folder (Temp.DBF, Temp.DBT)
// and synced. Then:
//   1. the journal VRN5.PKJ is written and synced, and the folder synced: it names the
//      files and the sizes of the packed ones, and ends with a check sum;
//   2. the old memo file is renamed to VRN5.BAK, Temp.DBT to the memo file's name, the
//      old data file to VRN5.DBK and Temp.DBF to the data file's name, and the folder is
//      synced. No rename ever replaces a file: each refuses an existing target, and none
//      needs the server to replace a file that is open (which shares often refuse);
//   3. VRN5.BAK and VRN5.DBK are deleted, then the journal, and the folder synced.
// While the journal exists vorlan refuses the log (engine::PackSwitchPending). The next
// vorpack finishes a switch the journal describes (CompleteSwitch): each rename still to
// do is done, judged by which names exist; a journal that is not whole was cut off
// before any rename, so the old log is whole and only the work files go.
//
// Every name is looked at, created and removed through the open folder (Dir), never
// through a symbolic link: the journal is created only where no entry of its name
// exists, and a removal takes the entry itself away. Only regular files are removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "engine/folder_files.h"

namespace packer {

struct PackNames {
  engine::OsFolder Dir; // the log's folder, open (owned by the run, not by copies)
  std::string Folder;   // with its trailing slash, "" for the current directory
  std::string Data;     // the data file, as it is spelt on disk when it exists
  std::string Memo;     // the memo file, likewise
  std::string NewData;  // Folder + "Temp.DBF"
  std::string NewMemo;  // Folder + "Temp.DBT"
  std::string Backup;   // Folder + "VRN5.BAK": the old memo file's last name
  std::string OldData;  // Folder + "VRN5.DBK": the old data file's last name
  std::string Journal;  // Folder + "VRN5.PKJ"
};

// The names for the log in folder ("" or ending in '/'); the data and memo file names
// are looked up without regard to letter case.
// Dir is left closed: the caller opens the folder.
PackNames NamesFor(std::string_view folder);

// The base name of a path (what the folder calls it).
std::string BaseName(const std::string& name);
// What the entry of that name (a path inside the folder) is, not following a link.
engine::EntryKind KindOf(const PackNames& names, const std::string& name);
bool FileThere(const PackNames& names, const std::string& name);
// Removes a regular file of that name; nothing when there is none; ErrTargetExists (and
// nothing removed) when the name is a link or anything but a regular file.
std::int16_t RemoveIfRegular(const PackNames& names, const std::string& name);

// Step 1. A failure leaves no journal behind (or one the next run sees is not whole).
// The journal gets the owner, group and mode of like (the log's data file), as far as
// the process may give them. ErrTargetExists when an entry named VRN5.PKJ appeared
// meanwhile (it is left as it is).
std::int16_t WriteJournal(const PackNames& names, std::int64_t newDataSize,
                          std::int64_t newMemoSize, bool sync, const struct stat& like);

// Gives an open file the owner and group of like (where they differ) and like's mode
// bits within modeBits.
std::int16_t GiveOwnerAndMode(const engine::OsFile& file, const struct stat& like,
                              mode_t modeBits);

// How far SwitchIn got.
enum class SwitchStage {
  NotStarted,  // nothing renamed: the journal is gone again and the old log stands
  Half,        // renamed in part (or not yet durable): the journal stays for the next run
  Packed,      // every rename done and durable, the journal gone; only the last folder
               // sync failed (when the code is not 0)
};

// Steps 2 and 3.
std::int16_t SwitchIn(const PackNames& names, bool sync, SwitchStage& stage);

// What CompleteSwitch found and did.
enum class Recovery { Nothing, Discarded, Completed };

// Finishes or discards a switch left by an earlier run (the journal exists), up to and
// with the deletion of VRN5.BAK; the journal stays until the caller, holding the log's
// new files, takes it away with DropJournal. Refuses with ErrPackJournal, renaming
// nothing, when the files fit no point of the switch.
std::int16_t CompleteSwitch(const PackNames& names, bool sync, Recovery& what);
std::int16_t DropJournal(const PackNames& names, bool sync);

// Deletes the work files of a pack given up (those that exist as regular files).
void RemoveWorkFiles(const PackNames& names);

}  // namespace packer
