// Reads a whole small text file (the configuration file, the drop file) for the readers
// of config_file.h and drop_file.h. The file is opened read-only: these files are never
// written, and on many systems they belong to an administrator. The name is found as
// the engine finds its files: exactly, or else without regard to letter case. It is
// opened without blocking, and anything but a regular file (a directory, a FIFO, a
// device) is taken as not found.
// All file access goes through the engine's file seam, so tests can make it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

struct TextFileRead {
  std::int16_t OpenCode = 0;  // file-system code when the file could not be opened
  std::int16_t ReadCode = 0;  // file-system code of a failed read or close after the open
  std::string Bytes;          // the whole file when both codes are 0
  int OsError = 0;            // the system's errno behind a failed open, for messages
  bool NotRegular = false;    // the name is there, but no regular file (OpenCode 2)
};

// Bytes read at most; the rest of a longer file is taken as absent.
inline constexpr std::size_t kMaxTextFileBytes = 1 << 20;

TextFileRead ReadTextFile(std::string_view name);

}  // namespace door
