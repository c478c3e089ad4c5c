// vorpack's run: claim, recovery, the one pass, the switch (packer.h).
#include "vorpack/packer.h"

#include <algorithm>
#include <string>

#include "engine/db_errors.h"
#include "engine/engine_settings.h"
#include "engine/log_guard.h"
#include "engine/memo_kind.h"
#include "engine/records_present.h"
#include "vorpack/pack_checks.h"
#include "vorpack/pack_pass.h"
#include "vorpack/pack_run.h"
#include "vorpack/pack_switch.h"

namespace packer {

namespace {

void InUse(Run& r) {
  Line(r, "The log is in use by another program (vorlan, vorcheck or vorpack):");
  Line(r, "close it everywhere, then run vorpack again. Nothing was changed.");
}

// A lock call on the log failed for another reason than another holder (an I/O error on
// a network drive, say), or the log's files could not be opened. A lock that could not be
// let go was let go by closing its file.
void NotClaimed(Run& r, std::int16_t code) {
  Line(r, "The log could not be opened and locked for the pack (error " + std::to_string(code) +
              "):");
  Line(r, LastReason() + ". No lock is left behind; nothing was changed.");
}

// The claim's answer: 0 held; otherwise said, and false.
bool Claimed(Run& r, std::int16_t code) {
  if (code == 0) return true;
  if (code == engine::ErrLockViolation)
    InUse(r);
  else if (code == engine::ErrFileNotFound)
    Line(r, BaseName(r.Names.Data) + " is missing: there is no log here to pack. Nothing was changed.");
  else
    NotClaimed(r, code);
  return false;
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
  const engine::OsFolder dir = r.Names.Dir;
  r.Names = NamesFor(r.Options.Folder);
  r.Names.Dir = dir;
  if (!Claimed(r, engine::ClaimLogAlone(r.Names.Data, r.Guard))) return false;
  if (DropJournal(r.Names, r.Options.SyncFiles) != 0) {
    Line(r, "The pack journal VRN5.PKJ could not be deleted.");
    return false;
  }
  return true;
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

}  // namespace

int RunPacker(const PackerOptions& options, door::DbLayer& db, vor::ScreenKit& kit) {
  Run r{options, db, kit, NamesFor(options.Folder), {}, {}};
  // This program holds the log alone; the layer's own in-use lock would clash with that.
  db.AnnounceInUse = false;
  if (!door::ReserveMemoText(db)) {
    Line(r, r.Plain() ? "" : "\a");
    Line(r, "Not enough memory to run program.");
    if (r.Plain()) return 1;
    Line(r, "\a");
    Line(r, "Press any key.");
    vor::WaitForKey(kit, -1);
    return 1;
  }
  db.HeaderAttr = options.ColourScreen ? 0x6F : 0x70;
  if (!r.Plain()) vor::MoveCursorTo(kit, 1, 8);
  Line(r, " VorlanG (DBT) Memo Packer ver 1.07 ");
  db.SharedMode = db.DbBusy = db.OpenFailed = false;
  db.DataFileName = r.Names.Data;
  db.MemoFileName = r.Names.Memo;
  // Records are read in runs, not through the engine's window.
  const engine::EngineSettings settings = engine::Settings();
  engine::Settings().BufferRecords = 1;
  engine::Settings().BufferBytes = 0;
  engine::Settings().WriteThrough = false;

  bool opened = false;  // the log was opened: its line at row 5 is blanked at the end
  const auto finish = [&](bool ok) {
    door::CloseDatabaseQuietly(db);
    engine::ReleaseLogGuard(r.Guard);
    engine::FolderClose(r.Names.Dir);
    engine::Settings() = settings;
    if (!r.Plain()) {
      if (opened) Notice(r, std::string(31, ' '));
      vor::ShowCursor(kit);
      vor::FlushScreen(kit);
    }
    return ok ? 0 : 1;
  };

  if (const std::int16_t code = engine::FolderOpen(options.Folder, r.Names.Dir); code != 0) {
    Line(r, "The log's folder " + (options.Folder.empty() ? std::string(".") : options.Folder) +
                " cannot be opened (" + LastReason() + "). Nothing was changed.");
    return finish(false);
  }
  // A log file that is a symbolic link: the switch would put the packed file in place of
  // the link, leaving the file it names (which other machines may share) unpacked and
  // this folder with a log of its own.
  for (const std::string* name : {&r.Names.Data, &r.Names.Memo}) {
    const engine::EntryKind kind = KindOf(r.Names, *name);
    if (kind == engine::EntryKind::Link) {
      Line(r, BaseName(*name) + " is a symbolic link: run vorpack in the folder of the file it names.");
      Line(r, "Nothing was changed.");
      return finish(false);
    }
    if (kind == engine::EntryKind::Other) {
      Line(r, BaseName(*name) + " is not a regular file. Nothing was changed.");
      return finish(false);
    }
  }

  std::int16_t code = engine::ClaimLogAlone(r.Names.Data, r.Guard);
  // A switch stopped between moving the old data file away and putting the new one in
  // its place: hold the old one meanwhile (it bears the lock of any other vorpack).
  if (code == engine::ErrFileNotFound && engine::PackSwitchPending(r.Names.Data))
    code = engine::ClaimLogAlone(r.Names.OldData, r.Guard);
  if (!Claimed(r, code)) return finish(false);
  if (!WorkNamesFree(r)) return finish(false);
  if (engine::PackSwitchPending(r.Names.Data)) {
    if (!FinishEarlierSwitch(r)) return finish(false);
    db.DataFileName = r.Names.Data;
    db.MemoFileName = r.Names.Memo;
  }
  if (!LogFilesFit(r) || !LeftoversOurs(r)) return finish(false);

  // Opened for this run alone (the claim keeps everyone else out): no lock is taken or
  // waited for through these files.
  code = engine::OpenTable(r.Names.Data, 0, db.Table);
  if (code == 0) code = engine::OpenMemoFile(r.Names.Memo, 0, db.Memo);
  if (code != 0) {
    r.Failure = "Problem Opening DBF's";
    Box(r, code);
    return finish(false);
  }
  // A dBASE IV memo file: the pack would rewrite its memos as dBASE III ones.
  if (engine::CheckMemoFileKind(db.Table.get(), db.Memo.get()) != 0) {
    Line(r, "VRN5.DBT is not a dBASE III memo file (dBASE IV memo blocks, or a block size");
    Line(r, "other than 512): vorpack packs dBASE III logs only. Nothing was changed.");
    return finish(false);
  }
  // From here on the table and memo locks are held too.
  if (code = engine::HoldLogLocks(r.Guard); code != 0) {
    if (code == engine::ErrLockViolation)
      InUse(r);
    else
      NotClaimed(r, code);
    return finish(false);
  }

  // Whole records behind the header's count (an append whose count was never written):
  // the pass would drop them with their memos. vorcheck --repair takes them in first.
  if (const std::int64_t behind = RecordsBehindCount(*db.Table); behind > 0) {
    Line(r, "The data file holds " + std::to_string(behind) +
                " record(s) behind those its header counts (an append");
    Line(r, "that did not finish?): run vorcheck --repair first. Nothing was changed.");
    return finish(false);
  }

  opened = true;
  return finish(PackLog(r));
}

}  // namespace packer
