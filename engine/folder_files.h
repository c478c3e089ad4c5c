// Work files made and removed inside one folder, never through a link.
//
// A program that makes files beside the log (the pack's Temp.DBF and journal, the
// checker's copies) opens the log's folder once and names every file relative to it:
// a name is created only when nothing of that name exists (O_CREAT | O_EXCL |
// O_NOFOLLOW), so a planted symbolic link, dangling or not, is refused instead of
// followed, and a removal takes away the entry itself, never the file a link names.
// Codes as the other file helpers (engine/file_seam.h); ErrTargetExists (570) when a
// name to be created is already there, whatever it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "engine/file_seam.h"

namespace engine {

// An open folder. Fd is -1 when closed; Path is the name it was opened by ("." for the
// current directory).
struct OsFolder {
  int Fd = -1;
  std::string Path;
  bool IsOpen() const { return Fd >= 0; }
  // Path of a name inside the folder, for messages and for calls that take paths.
  std::string PathOf(std::string_view name) const;
};

// Opens a folder (an empty path is the current directory), following no link in its
// last part.
int16_t FolderOpen(std::string_view path, OsFolder& folder);
// Closes the folder (Fd becomes -1 whatever the answer); 103 when it was not open.
int16_t FolderClose(OsFolder& folder);

// What a name in the folder is, without following a link.
enum class EntryKind { Missing, Regular, Link, Other };
int16_t EntryKindAt(const OsFolder& folder, std::string_view name, EntryKind& kind);
// The entry's own status, without following a link (2 when it is missing).
int16_t EntryStatAt(const OsFolder& folder, std::string_view name, struct stat& st);

// Creates name in the folder for reading and writing with the given mode (the umask
// still applies), only when no entry of that name exists. file.Path is folder.PathOf(name).
int16_t FileCreateAt(const OsFolder& folder, std::string_view name, mode_t mode, OsFile& file);
// Opens an existing regular file of the folder for reading and writing, refusing a link
// (ErrPathNotFound, 3, ELOOP kept for the message) and anything but a regular file
// (ErrFileSystem, 255, EINVAL).
int16_t FileOpenAt(const OsFolder& folder, std::string_view name, OsFile& file);
// Removes the entry of that name itself (a link is removed, not followed); 2 when none.
int16_t FileRemoveAt(const OsFolder& folder, std::string_view name);

// Owner, group and mode of an open file (fchown, fchmod).
int16_t FileSetOwner(const OsFile& file, uid_t owner, gid_t group);
int16_t FileSetMode(const OsFile& file, mode_t mode);

}  // namespace engine
