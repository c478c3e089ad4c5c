#include "vorlan/memo_import.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "vorlan/main_screen.h"
#include "engine/db_errors.h"
#include "engine/file_seam.h"
#include "screen/line_editor.h"
#include "screen/text_ops.h"

namespace door {

namespace {

bool TakenIntoMemo(std::uint8_t c) { return c == 10 || c == 13 || c >= 32; }

// Opens the file read-only. Not blocking on open, so a named pipe cannot hang the
// screen; anything but a plain file is refused.
std::int16_t OpenForReading(std::string_view name, int& fd) {
  fd = -1;
  std::string path;
  if (const std::int16_t code = engine::ResolveFileName(name, path); code != 0) return code;
  engine::FileSeam& os = engine::ActiveFileSeam();
  const int opened = os.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (opened < 0) return engine::CodeFromErrno(errno);
  struct stat st {};
  std::int16_t code = 0;
  if (os.Stat(opened, &st) != 0)
    code = engine::CodeFromErrno(errno);
  else if (!S_ISREG(st.st_mode))
    code = engine::ErrAccessDenied;  // a folder or a device is no text file
  if (code != 0) {
    os.Close(opened);
    return code;
  }
  fd = opened;
  return 0;
}

}  // namespace

std::int16_t ReadFileIntoMemo(std::string_view name, DbLayer& db, MemoPadState& pad) {
  EnsureMemoText(db);
  int fd = -1;
  if (const std::int16_t code = OpenForReading(name, fd); code != 0) return code;

  // Where the text goes: over a new memo, or behind the text there (over its end mark).
  std::size_t at = 0;
  std::int32_t count = 0;
  if (!pad.NewMemo) {
    at = MemoTextLength(db.MemoText);
    count = static_cast<std::int32_t>(at) + 1;
  }

  // The bytes are gathered first and put into the memo only once the file was read to
  // its end or its limit, so a failed read leaves the memo as it was.
  engine::FileSeam& os = engine::ActiveFileSeam();
  std::string taken;
  std::int16_t code = 0;
  off_t offset = 0;
  std::uint8_t block[kImportBlockSize];
  // Room for the text behind `at`, before the end mark.
  const std::size_t room = db.MemoText.size() - 1 - at;
  bool afterCr = false;  // the last line end taken was a CR: a LF right after it is its own
  bool full = false;
  // The limit is looked at between blocks; a last block that would not fit the memo as
  // converted is taken as far as it fits, so the memo never has to be cut later.
  while (count < kImportLimit && !full) {
    const ssize_t got = os.PRead(fd, block, sizeof block, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      code = engine::CodeFromErrno(errno);
      break;
    }
    if (got == 0) break;
    offset += got;
    for (ssize_t i = 0; i < got && !full; ++i) {
      const std::uint8_t c = block[i];
      if (!TakenIntoMemo(c)) continue;  // dropped bytes leave a CR LF pair one line end
      if (c == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      // Lone CRs and lone LFs become CR LF, as the memo stores every line end, and count
      // as the two bytes they take there.
      const bool lineEnd = c == '\r' || c == '\n';
      const std::size_t n = lineEnd ? 2 : 1;
      if (taken.size() + n > room) {
        full = true;
        break;
      }
      if (lineEnd) taken += "\r\n";
      else taken.push_back(static_cast<char>(c));
      count += static_cast<std::int32_t>(n);
      afterCr = c == '\r';
    }
  }
  // The file was only read: a failing close cannot have lost anything of it.
  os.Close(fd);
  if (code != 0) return code;

  std::copy(taken.begin(), taken.end(), db.MemoText.begin() + static_cast<std::ptrdiff_t>(at));
  const std::size_t n = taken.size();
  db.MemoText[at + n] = kMemoEndMark;
  db.MemoCursor = at + n + 1;
  pad.ImportCount = static_cast<std::int16_t>(count);
  pad.NewMemo = false;
  pad.ImportDone = true;
  return 0;
}

void ImportTextFile(const Session& s, DbLayer& db, MemoPadState& pad, vor::ScreenKit& kit) {
  if (s.DoorMode) return;
  while (true) {
    bool escaped = false;
    std::string name;
    vor::ReadLine(kit, " Enter the import file: ", 10, 16, 25, s.HighlightAttr, s.NormalAttr,
                  s.NormalAttr, escaped, name);
    // A name typed in a fixed-width field: blanks around it are not part of it.
    const std::string trimmed = vor::TrimLeft(vor::TrimRight(name));
    if (escaped || trimmed.empty()) break;
    if (ReadFileIntoMemo(trimmed, db, pad) == 0) break;
    vor::WriteAt(kit, std::string(16, ' ') + "FILE NOT FOUND!" + std::string(18, ' '), 10, 16,
                 s.NormalAttr);
    vor::Delay(kit, 2000);
  }
  vor::WriteAt(kit, MemoDivider().substr(15, 50), 10, 16, s.NormalAttr);
}

}  // namespace door
