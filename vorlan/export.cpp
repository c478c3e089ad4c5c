// The text export (see export.h).
#include "vorlan/export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/db_scan.h"
#include "vorlan/main_screen.h"
#include "vorlan/record_print.h"
#include "engine/file_seam.h"
#include "screen/line_editor.h"
#include "screen/text_ops.h"

namespace door {

namespace {

// Bytes gathered before each write.
constexpr std::size_t kWriteChunk = 1024 * 1024;
// Records whose memos are read under one memo-lock hold in shared use (a few
// milliseconds of reading: what a writer may wait).
constexpr std::int32_t kMemoHoldRecords = 1024;

// The memo divider's piece from column 14 that the prompts cover.
void RepairRow10(const Session& s, vor::ScreenKit& kit) {
  vor::WriteAt(kit, MemoDivider().substr(13, 50), 10, 14, s.NormalAttr);
}

// The export file being written under its temporary name.
struct ExportFile {
  engine::OsFile File;
  std::string TempName;
  std::int64_t Offset = 0;
  std::int16_t Code = 0;  // first failure
  std::string Why;        // its reason

  // The first failure: code, and as its reason the system's text for err, or why when
  // err is 0.
  void Fail(std::int16_t code, int err, const char* why) {
    if (Code != 0) return;
    Code = code;
    Why = err != 0 ? std::strerror(err) : why;
  }
  // What stands under the export's name now: nothing, a regular file (whose mode and
  // group the new one takes), or something it must not replace. A symbolic link is
  // refused rather than replaced by a file of its own, and never written through.
  bool HasOld = false;
  struct stat Old {};
  void LookAtOld() {
    struct stat st {};
    if (engine::ActiveFileSeam().StatAt(AT_FDCWD, kExportFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      if (err != ENOENT) Fail(engine::CodeFromErrno(err), err, "");
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      Fail(engine::CodeFromErrno(ELOOP), 0, "it is a symbolic link, left as it is");
    } else if (S_ISDIR(st.st_mode)) {
      Fail(engine::CodeFromErrno(EISDIR), EISDIR, "");
    } else if (!S_ISREG(st.st_mode)) {
      Fail(engine::CodeFromErrno(EINVAL), 0, "it is not a regular file, left as it is");
    } else {
      HasOld = true;
      Old = st;
    }
  }
  // A new file of its own under the temporary name (never one that exists already: a
  // name left by an earlier run of this process is removed first), with the old
  // export's mode and, where the user may give it, its group.
  void Create() {
    LookAtOld();
    if (Code != 0) return;
    for (int attempt = 0; attempt < 2; ++attempt) {
      int fd;
      do {
        fd = engine::ActiveFileSeam().Open(TempName.c_str(),
                                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        File.Fd = fd;
        File.Path = TempName;
        if (HasOld) {
          // The group first: a change of group may clear the set-group-ID bit.
          engine::ActiveFileSeam().ChangeOwner(fd, static_cast<uid_t>(-1), Old.st_gid);
          if (engine::ActiveFileSeam().ChangeMode(fd, Old.st_mode & 0777) != 0) {
            const int err = errno;
            Fail(engine::CodeFromErrno(err), err, "");
          }
        }
        return;
      }
      const int err = errno;
      if (err != EEXIST || attempt > 0 ||
          engine::ActiveFileSeam().Unlink(TempName.c_str()) != 0) {
        Fail(engine::CodeFromErrno(err), err, "");
        return;
      }
    }
  }
  void Write(std::string& pending) {
    if (Code == 0 && !pending.empty()) {
      const std::int16_t c = engine::FileWrite(File, Offset, pending.data(), pending.size());
      if (c != 0)
        Fail(c, engine::LastOsError(), "write failed");
      else
        Offset += static_cast<std::int64_t>(pending.size());
    }
    pending.clear();
  }
};

// The memo read-ahead of the layer's memo handle. In single use for the length of one
// export: nothing else writes the log meanwhile. In shared use for one memo hold at a
// time (kMemoHoldRecords records' memos under one memo lock, which the window never
// outlives), ended before each write of the file and at the end.
struct MemoReadAhead {
  DbLayer& Db;
  std::int32_t Records = 0;  // memos read in this hold
  explicit MemoReadAhead(DbLayer& db) : Db(db) {
    if (!db.SharedMode && db.Memo) engine::SetMemoReadAhead(db.Memo.get(), true);
  }
  ~MemoReadAhead() {
    EndHold();
    if (Db.Memo) engine::SetMemoReadAhead(Db.Memo.get(), false);
  }
  // Before a record's memo is read.
  void Next() {
    if (!Db.SharedMode) return;
    if (Records >= kMemoHoldRecords) EndHold();
    if (Records == 0 && BeginMemoHold(Db) != 0) return;  // ReadMemo locks for itself
    ++Records;
  }
  void EndHold() {
    if (Records > 0) EndMemoHold(Db);
    Records = 0;
  }
  MemoReadAhead(const MemoReadAhead&) = delete;
  MemoReadAhead& operator=(const MemoReadAhead&) = delete;
};

// The start field takes as many digits as the record count has (at least 3).
int StartFieldWidth(const DbLayer& db) {
  const std::int32_t count = db.Table ? db.Table->HeaderRecCount() : 0;
  return std::max<int>(3, static_cast<int>(std::to_string(count).size()));
}

}  // namespace

void ExportPrompt(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  if (s.DoorMode) return;
  if (vor::AskYesNo(kit, " Produce a text file from the entered data?", 10, 15, s.HighlightAttr,
                    'N')) {
    std::string text = "1";
    for (;;) {
      RepairRow10(s, kit);
      bool escaped = false;
      vor::ReadLine(kit, " Starting after record? ", 10, 26, StartFieldWidth(db),
                    s.HighlightAttr, s.NormalAttr, s.NormalAttr, escaped, text);
      std::int32_t start = 0;
      if (vor::ParseLong(text, start)) {
        ExportLog(s, db, kit, start < 1 ? 1 : start);
        break;
      }
      // Esc on a text that is no number leaves without an export; Enter is told why and
      // asked again.
      if (escaped || kit.terminalGone || vor::HangupSignalled()) break;
      std::vector<std::uint8_t> under;
      vor::SaveScreenRect(kit, 1, 3, 80, 22, true, under);
      ShowNotice(s, kit, "Not a record number: \"" + text + "\", please give a number");
      vor::Delay(kit, 2000);
      vor::RestoreScreenRect(kit, 1, 3, 80, 22, under);
    }
  }
  RepairRow10(s, kit);
}

bool ExportLog(Session& s, DbLayer& db, vor::ScreenKit& kit, std::int32_t start) {
  if (start < 1) start = 1;
  ExportFile out;
  out.TempName = std::string(kExportFileName) + "." + std::to_string(::getpid()) + ".tmp";
  out.Create();
  db.DbError = out.Code;

  const std::int32_t before = db.CurrentRecNo;
  std::int32_t lastExported = 0;
  std::int32_t written = 0, unreadable = 0;
  if (out.Code == 0 && db.Table) {
    const std::int32_t last = db.Table->HeaderRecCount();
    std::string pending;
    pending.reserve(kWriteChunk + 16 * 1024);
    MemoReadAhead readAhead(db);
    const BlockLayout layout = MakeBlockLayout(s, kExportSeparator);
    auto visit = [&](DbLayer& d) {
      if (d.RecordStatus != 0) return true;
      readAhead.Next();
      AppendBlock(layout, d.LogEntry, d, kit, pending);
      lastExported = d.CurrentRecNo;
      ++written;
      if (pending.size() >= kWriteChunk) {
        readAhead.EndHold();  // no lock is held while the file is written
        out.Write(pending);
      }
      return out.Code == 0;
    };
    // A record that cannot be read is passed and counted by the scan (the layer has shown
    // the first one's box), so the file holds every record that can be read; anything
    // else that stops the scan (a lock, the files gone) ends the export without a file.
    if (start <= last) {
      const std::int16_t read = ScanRecords(db, kit, start, last, visit);
      unreadable = db.UnreadableRecords;
      if (read != 0) out.Fail(read, 0, "the log could not be read");
    }
    readAhead.EndHold();
    out.Write(pending);
  }
  // The scan leaves the last active record it read in LogEntry: the last one exported.
  if (lastExported != 0) s.WorkingEntry = db.LogEntry;
  db.CurrentRecNo = lastExported != 0 ? lastExported : before;

  if (out.File.IsOpen()) {
    if (out.Code == 0) {
      if (const std::int16_t c = engine::FileSync(out.File); c != 0)
        out.Fail(c, engine::LastOsError(), "sync failed");
    }
    if (const std::int16_t c = engine::FileClose(out.File); c != 0)
      out.Fail(c, engine::LastOsError(), "close failed");
    if (out.Code == 0) {
      if (const std::int16_t c = engine::FileRename(out.TempName, kExportFileName); c != 0)
        out.Fail(c, engine::LastOsError(), "rename failed");
      else
        // The folder's entry made durable; a folder that cannot be synced leaves the file
        // written all the same.
        engine::FileSyncFolder("");
    }
    if (out.Code != 0) engine::ActiveFileSeam().Unlink(out.TempName.c_str());
  }
  // Row 10 is whole again before the notice (which leaves it alone) tells how it went.
  RepairRow10(s, kit);
  if (out.Code == 0) {
    std::string told = std::to_string(written) + (written == 1 ? " record" : " records") +
                       " written to " + kExportFileName;
    if (unreadable > 0) told += ", " + std::to_string(unreadable) + " could not be read";
    NoticeWhole(s, kit, told);
    return true;
  }
  db.DbError = out.Code;
  NoticeWhole(s, kit, std::string(kExportFileName) + " not written: " + out.Why);
  return false;
}

}  // namespace door
