// The text export (see export.h).
#include "vorlan/export.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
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
constexpr std::size_t kWriteChunk = 256 * 1024;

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

  void Fail(std::int16_t code, int err = engine::LastOsError(), const char* why = "write failed") {
    if (Code != 0) return;
    Code = code;
    Why = err != 0 ? std::strerror(err) : why;
  }
  // A new file of its own under the temporary name (never one that exists already: a
  // name left by an earlier run of this process is removed first).
  void Create() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      int fd;
      do {
        fd = engine::ActiveFileSeam().Open(TempName.c_str(),
                                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        File.Fd = fd;
        File.Path = TempName;
        return;
      }
      const int err = errno;
      if (err != EEXIST || attempt > 0 ||
          engine::ActiveFileSeam().Unlink(TempName.c_str()) != 0) {
        Fail(engine::CodeFromErrno(err), err);
        return;
      }
    }
  }
  void Write(std::string& pending) {
    if (Code == 0 && !pending.empty()) {
      const std::int16_t c = engine::FileWrite(File, Offset, pending.data(), pending.size());
      if (c != 0)
        Fail(c);
      else
        Offset += static_cast<std::int64_t>(pending.size());
    }
    pending.clear();
  }
};

// The memo read-ahead of the layer's memo handle for the length of one export. Only in
// single use: nothing else writes the log meanwhile. In shared use every memo is read
// under its own memo-lock hold, which a window may not outlive, so there is none.
struct MemoReadAhead {
  DbLayer& Db;
  explicit MemoReadAhead(DbLayer& db) : Db(db) {
    if (!db.SharedMode && db.Memo) engine::SetMemoReadAhead(db.Memo.get(), true);
  }
  ~MemoReadAhead() {
    if (Db.Memo) engine::SetMemoReadAhead(Db.Memo.get(), false);
  }
  MemoReadAhead(const MemoReadAhead&) = delete;
  MemoReadAhead& operator=(const MemoReadAhead&) = delete;
};

}  // namespace

void ExportPrompt(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  if (s.DoorMode) return;
  if (vor::AskYesNo(kit, " Produce a text file from the entered data?", 10, 15, s.HighlightAttr,
                    'N')) {
    std::string text = "1";
    RepairRow10(s, kit);
    bool escaped = false;
    vor::ReadLine(kit, " Starting after record? ", 10, 26, 3, s.HighlightAttr, s.NormalAttr,
                  s.NormalAttr, escaped, text);
    std::int32_t start = 0;
    if (vor::ParseLong(text, start)) ExportLog(s, db, kit, start < 1 ? 1 : start);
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
  if (out.Code == 0 && db.Table) {
    const std::int32_t last = db.Table->HeaderRecCount();
    if (start <= last) {
      std::string pending;
      pending.reserve(kWriteChunk + 16 * 1024);
      const MemoReadAhead readAhead(db);
      const std::int16_t read = ScanRecords(db, kit, start, last, [&](DbLayer& d) {
        if (d.RecordStatus != 0) return true;
        s.WorkingEntry = d.LogEntry;
        RecordBlock(s, d, kit, kExportSeparator, pending);
        lastExported = d.CurrentRecNo;
        if (pending.size() >= kWriteChunk) out.Write(pending);
        return out.Code == 0;
      });
      out.Write(pending);
      // The layer has shown the failed read; a file without the rest of the log would
      // look complete, so none is made.
      if (read != 0) out.Fail(read, 0, "a record could not be read");
      // The scan goes on past records it cannot read and counts them.
      if (db.UnreadableRecords > 0) out.Fail(engine::ErrReadShort, 0, "a record could not be read");
    }
  }
  db.CurrentRecNo = lastExported != 0 ? lastExported : before;

  if (out.File.IsOpen()) {
    if (out.Code == 0) {
      if (const std::int16_t c = engine::FileSync(out.File); c != 0) out.Fail(c);
    }
    if (const std::int16_t c = engine::FileClose(out.File); c != 0) out.Fail(c);
    if (out.Code == 0) {
      if (const std::int16_t c = engine::FileRename(out.TempName, kExportFileName); c != 0)
        out.Fail(c);
      else
        // The folder's entry made durable; a folder that cannot be synced leaves the file
        // written all the same.
        engine::FileSyncFolder("");
    }
    if (out.Code != 0) engine::ActiveFileSeam().Unlink(out.TempName.c_str());
  }
  if (out.Code == 0) return true;
  db.DbError = out.Code;
  NoticeReturning(s, kit, std::string(kExportFileName) + " not written: " + out.Why);
  return false;
}

}  // namespace door
