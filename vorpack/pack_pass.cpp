// The pass over the log and the switch (pack_pass.h).
#include "vorpack/pack_pass.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/db_errors.h"
#include "engine/record_run.h"
#include "vorpack/memo_stream.h"
#include "vorpack/pack_output.h"

namespace packer {

namespace {

constexpr std::size_t RunBytes = 256 * 1024;  // records read in runs of about this size

void GivenUp(Run& r) {
  Line(r, "");
  Line(r, "The pack was given up: the log is as it was.");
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

// Where MEMOFLD lies in a record (Length 0: the table has none, no record has a memo).
struct MemoField {
  std::uint16_t Offset = 0, Length = 0;
};

MemoField FindMemoField(const engine::DbfTable* table) {
  char type = 0;
  std::uint16_t length = 0, decimals = 0, offset = 0, number = 0;
  if (engine::FindField(table, "MEMOFLD", type, length, decimals, offset, number) != 0 ||
      offset + std::size_t(length) > table->RecordLength())
    return {};
  return {offset, length};
}

// Copies the memo of a record that stays into the packed memo file and puts its new
// reference into the record. False when the pack was given up (box shown).
bool CarryMemo(Run& r, MemoStream& stream, PackedMemoFile& memo, MemoField field,
               std::uint8_t* record) {
  if (field.Length == 0) return true;
  std::uint8_t* ref = record + field.Offset;
  const std::string_view reference(reinterpret_cast<const char*>(ref), field.Length);
  // A blank MEMOFLD is how other dBASE programs leave a record without a memo.
  if (reference.find_first_not_of(' ') == std::string_view::npos) return true;
  std::int32_t block = 0;
  if (!engine::ParseMemoReference(reference, block)) {
    // It names no block: the record keeps it as it is and has no memo.
    r.Failure = " - Can`t Get the Memo Field! ";
    Box(r, engine::ErrFieldNotFound);
    return true;
  }
  std::span<const std::uint8_t> text;
  bool longer = false;
  std::int16_t code = 0;
  const std::int64_t at = std::int64_t(block) * engine::MemoBlockSize;
  if (block != 0) code = MemoAt(stream, at, text, longer);  // block 0: no memo, an empty text
  if (code != 0) {
    r.Failure = " - Can`t Get the Memo Field! ";
    Box(r, code);
    return false;
  }
  r.Failure = " Values Not Got/Put into DBT! ";
  std::string packed;
  // A memo another dBASE program wrote longer than vorlan reads is copied whole.
  code = longer ? AddPackedMemoFrom(memo, r.Db.Memo->File, at, packed)
                : AddPackedText(memo, text, packed);
  if (code != 0) {
    Box(r, code);
    return false;
  }
  std::memset(ref, ' ', field.Length);
  std::memcpy(ref, packed.data(), std::min<std::size_t>(field.Length, packed.size()));
  return true;
}

// The pass over the records. False when the pack was given up (box shown).
bool PackRecords(Run& r, PackOutput& data, PackedMemoFile& memo) {
  engine::DbfTable* table = r.Db.Table.get();
  const std::int32_t count = table->RecCount;
  r.RecordCount = count;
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

  MemoStream stream;
  const std::int32_t runLength = std::int32_t(std::max<std::size_t>(1, RunBytes / recordLength));
  std::vector<std::uint8_t> records;
  std::vector<std::int16_t> statuses;
  try {
    records.resize(std::size_t(runLength) * recordLength);
    statuses.resize(std::size_t(runLength));
  } catch (const std::bad_alloc&) {
    code = engine::ErrNoMemory;
  }
  if (code == 0 && !StartMemoStream(stream, r.Db.Memo->File, r.Options.MemoWindowBytes))
    code = engine::ErrNoMemory;
  if (code != 0) {
    r.Failure = " Values Not Got/Put into DBT! ";
    Box(r, code);
    return false;
  }
  const MemoField field = FindMemoField(table);

  std::int32_t kept = 0, removed = 0, lastTotal = 0, lastRecNo = 0;
  for (std::int32_t first = 1; first <= count; first += runLength) {
    const std::int32_t n = std::min(runLength, count - first + 1);
    code = engine::GetRecordRun(table, first, n, records, statuses);
    if (code != 0) {
      r.Failure = " - Can`t Get the Record!";
      Box(r, code);
      return false;  // nothing was changed yet
    }
    for (std::int32_t i = 0; i < n; ++i) {
      std::uint8_t* record = records.data() + std::size_t(i) * recordLength;
      if (statuses[std::size_t(i)] == engine::StatusDeleted) {
        ++removed;
        continue;
      }
      // An active record, or one whose flag byte is neither: it stays, as read.
      if (statuses[std::size_t(i)] == engine::StatusActive) {
        lastTotal = count - removed;
        lastRecNo = kept + 1;
        CountersInTime(r, lastTotal, lastRecNo, false);
      }
      if (!CarryMemo(r, stream, memo, field, record)) return false;
      r.Failure = " Values Not Put into DBF! ";
      code = PutAt(data, std::int64_t(headerLength) + std::int64_t(kept) * recordLength,
                   {record, recordLength});
      if (code != 0) {
        Box(r, code);
        return false;
      }
      ++kept;
    }
    Dots(r, n);
  }
  if (lastRecNo > 0) CountersInTime(r, lastTotal, lastRecNo, true);
  Flush(r);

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
  if (r.Plain())
    Line(r, std::to_string(count) + " records examined, " + std::to_string(kept) + " kept, " +
                std::to_string(removed) + " removed.");
  return true;
}

// The device and inode of an open file (0, 0 when it cannot be had).
std::pair<dev_t, ino_t> IdentityOf(const engine::OsFile& file) {
  struct stat st;
  if (!file.IsOpen() || engine::ActiveFileSeam().Stat(file.Fd, &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

// Whether the name is still the regular file made as id (nobody swapped a link in).
bool StillOurs(const Run& r, const std::string& name, std::pair<dev_t, ino_t> id) {
  struct stat st;
  return id.second != 0 && engine::EntryStatAt(r.Names.Dir, BaseName(name), st) == 0 &&
         S_ISREG(st.st_mode) && st.st_dev == id.first && st.st_ino == id.second;
}

void CannotReplace(Run& r, const std::string& name) {
  Line(r, "");
  Line(r, BaseName(name) + " is in the way (" + Describe(KindOf(r.Names, name)) +
              "): vorpack neither follows nor removes it.");
}

}  // namespace

std::string Describe(engine::EntryKind kind) {
  switch (kind) {
    case engine::EntryKind::Link: return "a symbolic link";
    case engine::EntryKind::Regular: return "a file vorpack did not make";
    case engine::EntryKind::Missing: return "gone";
    default: return "not a regular file";
  }
}

bool PackLog(Run& r) {
  Notice(r, r.Plain() ? "Files opened successfully." : "  Files opened sucessfully!    ");
  if (!r.Plain()) vor::FatCursor(r.Kit);
  // Work files of an earlier run that never got as far as its journal.
  RemoveWorkFiles(r.Names);

  PackedMemoFile memo;
  PackOutput data;
  r.Failure = " Trouble with our new Temp.DBT ?????? ";
  std::int16_t code = CreatePackedMemoFile(memo, r.Names.Dir, BaseName(r.Names.NewMemo),
                                           r.Options.OutputBufferBytes);
  if (code == 0)
    code = CreateOutput(data, r.Names.Dir, BaseName(r.Names.NewData), r.Options.OutputBufferBytes);
  const auto memoId = IdentityOf(memo.Out.File), dataId = IdentityOf(data.File);
  // Gives the pack up: only files that are still the ones this run made go again.
  const auto abandon = [&] {
    AbandonOutput(memo.Out);
    AbandonOutput(data);
    if (StillOurs(r, r.Names.NewMemo, memoId))
      engine::FileRemoveAt(r.Names.Dir, BaseName(r.Names.NewMemo));
    if (StillOurs(r, r.Names.NewData, dataId))
      engine::FileRemoveAt(r.Names.Dir, BaseName(r.Names.NewData));
    GivenUp(r);
    return false;
  };
  if (code == engine::ErrTargetExists) {
    // Made meanwhile by someone else (the names were free a moment ago).
    CannotReplace(r, memoId.second == 0 ? r.Names.NewMemo : r.Names.NewData);
    return abandon();
  }
  if (code != 0) {
    Box(r, code);
    return abandon();
  }
  if (r.Plain())
    Line(r, "Memo packer in progress!");
  else
    vor::ConsoleWrite(r.Kit, "Memo packer in progress! ");

  bool ok = PackRecords(r, data, memo);
  std::string inTheWay;  // a work name someone else put there meanwhile
  if (ok) {
    r.Failure = " Trouble on the Close Out! ";
    // The packed files stand for the old ones: their owner, group and mode.
    code = GiveOwnerAndMode(memo.Out.File, r.OldMemo, 07777);
    if (code == 0) code = GiveOwnerAndMode(data.File, r.OldData, 07777);
    if (code == 0) code = FinishPackedMemoFile(memo, r.Options.SyncFiles);
    if (code == 0) code = FinishOutput(data, r.Options.SyncFiles);
    const std::int64_t dataSize = data.End, memoSize = memo.Out.End;
    // The old log is closed before the switch (the guard keeps it held), so that nothing
    // is said or done after a switch but the switch's own steps.
    if (code == 0) code = engine::CloseMemoFile(r.Db.Memo);
    if (code == 0) code = engine::CloseTable(r.Db.Table);
    if (code == 0 && !StillOurs(r, r.Names.NewMemo, memoId)) inTheWay = r.Names.NewMemo;
    if (code == 0 && !StillOurs(r, r.Names.NewData, dataId)) inTheWay = r.Names.NewData;
    // The names the old files pass through must be free (copies of the old files of an
    // earlier pack that could not be deleted then).
    for (const std::string* name : {&r.Names.Backup, &r.Names.OldData}) {
      if (code != 0 || !inTheWay.empty()) break;
      code = RemoveIfRegular(r.Names, *name);
      if (code == engine::ErrTargetExists) inTheWay = *name;
    }
    if (code == 0 && inTheWay.empty()) {
      code = WriteJournal(r.Names, dataSize, memoSize, r.Options.SyncFiles, r.OldData);
      if (code == engine::ErrTargetExists) inTheWay = r.Names.Journal;
    }
    ok = code == 0 && inTheWay.empty();
    if (!inTheWay.empty())
      CannotReplace(r, inTheWay);
    else if (!ok)
      Box(r, code);
  }
  if (!ok) return abandon();

  SwitchStage stage = SwitchStage::NotStarted;
  code = SwitchIn(r.Names, r.Options.SyncFiles, stage);
  if (code != 0 && stage == SwitchStage::Packed) {
    // Everything is in place; only the folder's last sync failed.
    r.Failure = " The folder could not be synced! ";
    Box(r, code);
    Line(r, "");
    Line(r, "The log is packed, but syncing its folder failed (" + LastReason() + "):");
    Line(r, "the system has yet to write the folder's last changes out.");
    return false;
  }
  if (code != 0) {
    Box(r, code);
    if (stage == SwitchStage::Half) {
      Line(r, "");
      Line(r, "The packed log is half switched in: run vorpack again to finish it.");
      return false;
    }
    return abandon();
  }
  Line(r, "");
  Line(r, "Success! All Data & Memo Fields Packed.");
  return true;
}

}  // namespace packer
