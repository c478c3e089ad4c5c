#include "vorlan/text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/db_errors.h"
#include "engine/file_seam.h"

namespace door {

TextFileRead ReadTextFile(std::string_view name) {
  TextFileRead result;
  std::string path;
  if (const int16_t code = engine::ResolveFileName(name, path); code != 0) {
    result.OpenCode = code;
    result.OsError = engine::LastOsError();
    return result;
  }
  engine::FileSeam& os = engine::ActiveFileSeam();
  // Without blocking: a FIFO (or a device) under the name must not hold the start-up in
  // open() for ever. A regular file reads as ever; anything else is taken as not there.
  const int fd = os.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) {
    result.OsError = errno;
    result.OpenCode = engine::CodeFromErrno(errno);
    return result;
  }
  struct stat st {};
  if (os.Stat(fd, &st) != 0) {
    result.ReadCode = engine::CodeFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    result.OpenCode = engine::ErrFileNotFound;  // a directory, FIFO or device: no text file
    result.NotRegular = true;
  } else {
    // Read to the end rather than to the size found, so a file that changes meanwhile
    // still reads whole or reports its error. Past kMaxTextFileBytes nothing of a file
    // of a few dozen short lines can be left, so a huge file cannot exhaust memory.
    char chunk[4096];
    off_t offset = 0;
    while (result.Bytes.size() < kMaxTextFileBytes) {
      const ssize_t got = os.PRead(fd, chunk, sizeof chunk, offset);
      if (got < 0) {
        if (errno == EINTR) continue;
        result.ReadCode = engine::CodeFromErrno(errno);
        break;
      }
      if (got == 0) break;
      result.Bytes.append(chunk, static_cast<size_t>(got));
      offset += got;
    }
  }
  if (os.Close(fd) != 0 && result.ReadCode == 0 && result.OpenCode == 0)
    result.ReadCode = engine::CodeFromErrno(errno);
  if (result.OpenCode != 0 || result.ReadCode != 0) result.Bytes.clear();
  return result;
}

}  // namespace door
