// vorpack's run: claim, recovery, the one pass, the switch (packer.h).
#include "vorpack/packer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>

#include "db/log_open_guard.h"
#include "engine/db_errors.h"
#include "engine/engine_settings.h"
#include "engine/log_guard.h"
#include "engine/records_present.h"
#include "vorpack/pack_output.h"
#include "vorpack/pack_switch.h"

namespace packer {

namespace {

constexpr std::uint8_t MessageAttr = 0x17;  // white on blue
constexpr int FlushEvery = 1024;            // records between screen updates

struct Run {
  const PackerOptions& Options;
  door::DbLayer& Db;
  vor::ScreenKit& Kit;
  PackNames Names;
  engine::LogGuard Guard;
  std::string Failure;  // the error box's text for the step under way
};

void Line(Run& r, std::string_view text) { vor::ConsoleWriteLine(r.Kit, text); }

void InUse(Run& r) {
  Line(r, "The log is in use by another program (vorlan, vorcheck or vorpack):");
  Line(r, "close it everywhere, then run vorpack again. Nothing was changed.");
}

void GivenUp(Run& r) {
  Line(r, "");
  Line(r, "The pack was given up: the log is as it was.");
}

void Box(Run& r, std::int16_t code) {
  r.Db.DbError = code;
  door::ReportDbError(r.Db, r.Kit, r.Failure);
}

// The counters the record-by-record removal shows when it reads a live record: the
// records left in the file and the record's own number there, in the width of the
// original count (the one ReadRecord has just written them in), so no digit of its
// counters is left behind.
void ShowCounters(Run& r, std::int32_t total, std::int32_t recNo, std::int32_t count) {
  door::WriteRecordCounters(r.Kit, total, recNo, door::CounterWidth(count));
}

// Finishes a switch an earlier run left, then holds the log's files as they are now.
bool FinishEarlierSwitch(Run& r) {
  Line(r, "Finishing the pack an earlier run left half done.");
  Recovery what;
  const std::int16_t code = CompleteSwitch(r.Names, r.Options.SyncFiles, what);
  if (code != 0) {
    r.Db.DbError = code;
    Line(r, "The pack journal VRN5.PKJ does not fit the files beside it (error " +
                std::to_string(code) + "): nothing was changed.");
    return false;
  }
  // The data file may be a new one now: claim that before the journal goes. (While the
  // journal is there, no vorlan keeps the log open.)
  engine::ReleaseLogGuard(r.Guard);
  r.Names = NamesFor(r.Options.Folder);
  if (engine::ClaimLogAlone(r.Names.Data, r.Guard) != 0) {
    InUse(r);
    return false;
  }
  if (DropJournal(r.Names, r.Options.SyncFiles) != 0) {
    Line(r, "The pack journal VRN5.PKJ could not be deleted.");
    return false;
  }
  return true;
}

// The raw bytes of the data file from offset to its end, copied to out.
std::int16_t CopyRest(const engine::OsFile& from, std::int64_t offset, PackOutput& out) {
  std::uint8_t chunk[16384];
  for (;;) {
    std::size_t got = 0;
    const std::int16_t code = engine::FileRead(from, offset, chunk, sizeof chunk, got);
    if (code != 0) return code;
    if (got == 0) return 0;
    if (const std::int16_t put = Put(out, {chunk, got}); put != 0) return put;
    offset += std::int64_t(got);
  }
}

// True when the memo read holds no NUL or 0x1A in its first MaxMemoSize - 1 bytes: it
// goes on in the file (another dBASE program wrote it longer than vorlan reads), and is
// copied from there whole rather than cut.
bool LongerThanMemoText(std::span<const std::uint8_t> text) {
  const std::size_t n = std::min<std::size_t>(text.size(), engine::MaxMemoSize - 1);
  return std::memchr(text.data(), 0, n) == nullptr &&
         std::memchr(text.data(), engine::MemoEndMark, n) == nullptr;
}

// Whole records in the data file behind its header's count (engine/records_present.h).
std::int64_t RecordsBehindCount(const engine::DbfTable& table) {
  const std::int64_t length = table.RecordLength();
  std::int64_t size = 0;
  if (length <= 0 || engine::FileSize(table.File, size) != 0) return 0;
  const std::int64_t whole = (size - std::int64_t(table.HeaderLength())) / length;
  const std::int64_t present = engine::RecordsPresent(table.RecCount, whole, [&](std::int64_t n) {
    std::uint8_t flag = 0;
    return engine::FileReadExact(table.File, table.HeaderLength() + n * length, &flag, 1) == 0
               ? int(flag)
               : -1;
  });
  return present - std::max<std::int64_t>(table.RecCount, 0);
}

// The pass over the records. False when the pack was given up (box shown).
bool PackRecords(Run& r, PackOutput& data, PackedMemoFile& memo) {
  door::DbLayer& db = r.Db;
  engine::DbfTable* table = db.Table.get();
  const std::int32_t count = table->RecCount;
  const std::uint16_t recordLength = table->RecordLength();
  const std::uint16_t headerLength = table->HeaderLength();

  // Header and descriptor area as they are; the record count is set at the end.
  std::vector<std::uint8_t> head(table->Header.begin(), table->Header.end());
  head.resize(headerLength < engine::HeaderSize ? engine::HeaderSize : headerLength, 0);
  std::size_t got = 0;
  std::int16_t code = engine::FileRead(table->File, engine::HeaderSize,
                                       head.data() + engine::HeaderSize,
                                       head.size() - engine::HeaderSize, got);
  if (code == 0) {
    head.resize(engine::HeaderSize + got);
    code = Put(data, head);
  }
  if (code != 0) {
    r.Failure = " Values Not Put into DBF! ";
    Box(r, code);
    return false;
  }

  std::int32_t kept = 0, removed = 0;
  for (std::int32_t i = 1; i <= count; ++i) {
    db.CurrentRecNo = i;
    r.Failure = " Record marked but not removed! ";
    code = door::ReadRecord(db, r.Kit);
    if (code != 0) return false;  // its box is shown; nothing was changed yet
    if (db.RecordStatus == engine::StatusDeleted) {
      ++removed;
    } else {
      if (db.RecordStatus == engine::StatusActive) {
        ShowCounters(r, count - removed, kept + 1, count);
      } else {
        // A flag byte that is neither: the record stays, as read.
        db.RecordBuffer = db.SavedRecord;
      }
      r.Failure = " Values Not Got/Put into DBT! ";
      char type = 0;
      engine::GetField(table, "MEMOFLD", type, db.SavedRecord, db.MemoRef);
      // A blank MEMOFLD is how other dBASE programs leave a record without a memo.
      const bool noMemo = db.MemoRef.find_first_not_of(' ') == std::string::npos;
      code = noMemo ? engine::ErrFieldNotFound : door::ReadMemo(db, r.Kit);
      if (code == 0) {
        std::string reference;
        std::int32_t block = 0;
        if (LongerThanMemoText(db.MemoText) && engine::ParseMemoReference(db.MemoRef, block))
          code = AddPackedMemoFrom(memo, db.Memo->File,
                                   std::int64_t(block) * engine::MemoBlockSize, reference);
        else
          code = AddPackedMemo(memo, db.MemoText, reference);
        if (code != 0) {
          Box(r, code);
          return false;
        }
        r.Failure = " Values Not Put into Buffer! ";
        code = engine::PutField(table, "MEMOFLD", type, db.RecordBuffer, reference);
        if (code != 0) {
          Box(r, code);
          return false;
        }
      } else if (code != engine::ErrFieldNotFound) {
        return false;  // a memo that cannot be read: its box is shown
      }
      // (a MEMOFLD that names no block stays as it is: the record has no memo)
      r.Failure = " Values Not Put into DBF! ";
      code = PutAt(data, std::int64_t(headerLength) + std::int64_t(kept) * recordLength,
                   {db.RecordBuffer.data(), recordLength});
      if (code != 0) {
        Box(r, code);
        return false;
      }
      ++kept;
    }
    vor::ConsoleWrite(r.Kit, ".");
    if (i % FlushEvery == 0) vor::FlushScreen(r.Kit);
  }

  r.Failure = " Values Not Put into DBF! ";
  if (removed == 0) {
    // Nothing removed: the file ends as it did.
    code = CopyRest(table->File, std::int64_t(headerLength) + std::int64_t(count) * recordLength,
                    data);
  } else {
    static const std::uint8_t mark = 0x1A;
    code = Put(data, {&mark, 1});
  }
  if (code == 0 && removed != 0) {
    // The record count, in the header copy at the front of the file.
    code = FlushOutput(data);
    std::uint8_t countBytes[4];
    for (int b = 0; b < 4; ++b) countBytes[b] = std::uint8_t(std::uint32_t(kept) >> (8 * b));
    if (code == 0) code = engine::FileWrite(data.File, 4, countBytes, sizeof countBytes);
  }
  if (code != 0) {
    Box(r, code);
    return false;
  }
  return true;
}

bool PackMemos(Run& r) {
  vor::WriteAt(r.Kit, "  Files opened sucessfully!    ", 5, 24, MessageAttr);
  vor::FatCursor(r.Kit);
  // Work files of an earlier run that never got as far as its journal.
  RemoveWorkFiles(r.Names);

  PackedMemoFile memo;
  PackOutput data;
  r.Failure = " Trouble with our new Temp.DBT ?????? ";
  std::int16_t code = CreatePackedMemoFile(memo, r.Names.NewMemo, r.Options.OutputBufferBytes);
  if (code == 0) code = CreateOutput(data, r.Names.NewData, r.Options.OutputBufferBytes);
  if (code != 0) {
    Box(r, code);
    AbandonOutput(memo.Out);
    AbandonOutput(data);
    RemoveWorkFiles(r.Names);
    GivenUp(r);
    return false;
  }
  vor::ConsoleWrite(r.Kit, "Memo packer in progress! ");

  bool ok = PackRecords(r, data, memo);
  std::int64_t dataSize = 0, memoSize = 0;
  if (ok) {
    r.Failure = " Trouble on the Close Out! ";
    code = FinishPackedMemoFile(memo, r.Options.SyncFiles);
    if (code == 0) code = FinishOutput(data, r.Options.SyncFiles);
    dataSize = data.End;
    memoSize = memo.Out.End;
    if (code == 0) code = engine::CloseMemoFile(r.Db.Memo);
    // The names the old files pass through must be free (copies of the old files of an
    // earlier pack that could not be deleted then).
    if (code == 0 && FileThere(r.Names.Backup)) code = engine::FileDelete(r.Names.Backup);
    if (code == 0 && FileThere(r.Names.OldData)) code = engine::FileDelete(r.Names.OldData);
    if (code == 0) code = WriteJournal(r.Names, dataSize, memoSize, r.Options.SyncFiles);
    ok = code == 0;
    if (!ok) Box(r, code);
  }
  if (!ok) {
    AbandonOutput(memo.Out);
    AbandonOutput(data);
    RemoveWorkFiles(r.Names);
    GivenUp(r);
    return false;
  }

  bool renamed = false;
  code = SwitchIn(r.Names, r.Options.SyncFiles, renamed);
  if (code != 0) {
    Box(r, code);
    if (renamed) {
      Line(r, "");
      Line(r, "The packed log is half switched in: run vorpack again to finish it.");
    } else {
      RemoveWorkFiles(r.Names);
      GivenUp(r);
    }
    return false;
  }
  // So that the closing finds a memo file open, as it expects.
  if (engine::OpenMemoFile(r.Db.MemoFileName, 0, r.Db.Memo) != 0) return true;
  Line(r, "");
  Line(r, "Success! All Data & Memo Fields Packed.");
  return true;
}

}  // namespace

int RunPacker(const PackerOptions& options, door::DbLayer& db, vor::ScreenKit& kit) {
  Run r{options, db, kit, NamesFor(options.Folder), {}, {}};
  // This program holds the log alone; the layer's own in-use lock would clash with that.
  db.AnnounceInUse = false;
  if (!door::ReserveMemoText(db)) {
    vor::ConsoleWriteLine(kit, "\a");
    vor::ConsoleWriteLine(kit, "Not enough memory to run program.");
    vor::ConsoleWriteLine(kit, "\a");
    vor::ConsoleWriteLine(kit, "Press any key.");
    vor::WaitForKey(kit, -1);
    return 1;
  }
  db.HeaderAttr = options.ColourScreen ? 0x6F : 0x70;
  vor::MoveCursorTo(kit, 1, 8);
  Line(r, " VorlanG (DBT) Memo Packer ver 1.07 ");
  db.SharedMode = db.DbBusy = db.OpenFailed = false;
  db.DataFileName = r.Names.Data;
  db.MemoFileName = r.Names.Memo;
  // Records are read front to back through a large window. The log is held alone, so
  // the window need not be refilled for every read as it is for a shared file that
  // others write to (write-through off: the packer writes nothing through the engine).
  const engine::EngineSettings settings = engine::Settings();
  engine::Settings().BufferRecords = 0;
  engine::Settings().BufferBytes = 256 * 1024;
  engine::Settings().WriteThrough = false;

  bool opened = false;  // the log was opened: its line at row 5 is blanked at the end
  const auto finish = [&](bool ok) {
    engine::ReleaseLogGuard(r.Guard);
    engine::Settings() = settings;
    if (opened) vor::WriteAt(kit, std::string(31, ' '), 5, 24, MessageAttr);
    vor::ShowCursor(kit);
    vor::FlushScreen(kit);
    return ok ? 0 : 1;
  };

  // A log file that is a symbolic link: the switch would put the packed file in place of
  // the link, leaving the file it names (which other machines may share) unpacked and
  // this folder with a log of its own.
  for (const std::string* name : {&r.Names.Data, &r.Names.Memo}) {
    std::error_code error;
    if (std::filesystem::is_symlink(*name, error)) {
      Line(r, std::filesystem::path(*name).filename().string() +
                  " is a symbolic link: run vorpack in the folder of the file it names.");
      Line(r, "Nothing was changed.");
      return finish(false);
    }
  }

  std::int16_t code = engine::ClaimLogAlone(r.Names.Data, r.Guard);
  // A switch stopped between moving the old data file away and putting the new one in
  // its place: hold the old one meanwhile (it bears the lock of any other vorpack).
  if (code == engine::ErrFileNotFound && engine::PackSwitchPending(r.Names.Data))
    code = engine::ClaimLogAlone(r.Names.OldData, r.Guard);
  if (code == engine::ErrLockViolation) {
    InUse(r);
    return finish(false);
  }
  if (code != 0) {
    db.DbError = code;
    door::ReportDbError(db, kit, "Problem Opening DBF's");
    return finish(false);
  }
  if (engine::PackSwitchPending(r.Names.Data)) {
    if (!FinishEarlierSwitch(r)) return finish(false);
    db.DataFileName = r.Names.Data;
    db.MemoFileName = r.Names.Memo;
  }

  code = door::OpenDatabase(db, kit);
  if (code != 0) return finish(false);
  // From here on the table and memo locks are held too (opening in shared mode takes
  // the table lock a moment itself, so they are taken after it).
  if (engine::HoldLogLocks(r.Guard) != 0) {
    door::CloseDatabaseQuietly(db);
    InUse(r);
    return finish(false);
  }

  // Whole records behind the header's count (an append whose count was never written):
  // the pass would drop them with their memos. vorcheck --repair takes them in first.
  if (const std::int64_t behind = RecordsBehindCount(*db.Table); behind > 0) {
    door::CloseDatabaseQuietly(db);
    Line(r, "The data file holds " + std::to_string(behind) +
                " record(s) behind those its header counts (an append");
    Line(r, "that did not finish?): run vorcheck --repair first. Nothing was changed.");
    return finish(false);
  }

  opened = true;
  const bool packed = PackMemos(r);
  const bool closed = door::CloseDatabase(db, kit) == 0;
  return finish(packed && closed);
}

}  // namespace packer
