// vorpack: what a pack leaves (records, memos, header, console), refusals of a log in use
// and of a half-switched log on vorlan's side, and a fault at every write, sync, rename
// and deletion, failing once or stopping the run there, after which the next run leaves
// the packed log.
#include <cctype>
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "db/db_layer.h"
#include "db/log_open_guard.h"
#include "engine/db_errors.h"
#include "engine/file_faults.h"
#include "engine/log_guard.h"
#include "engine/region_lock.h"
#include "vorpack/packer.h"
#include "screen/screen_kit.h"
#include "tests/common/test_files.h"
#include "tests/vorpack/log_maker.h"
#include "tests/vorpack/pack_test_kit.h"

namespace {

using packtest::Files;
using packtest::kMemoFieldOffset;
using packtest::Leftovers;
using packtest::LogRecord;
using packtest::Outcome;
using packtest::Pack;
using packtest::Restore;
using packtest::Snapshot;
using packtest::StoppingSeam;
using testfiles::Le32At;
using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

// The memo text as the log keeps it: cut to 8191 bytes.
std::string Stored(const std::string& text) { return text.substr(0, engine::MaxMemoSize - 1); }

// The memo file a pack must write for these texts, as AppendMemo lays them out.
std::string ExpectedMemoFile(const std::vector<std::string>& texts) {
  std::string file(512, '\0');
  uint32_t next = 1;
  for (const std::string& t : texts) {
    file.resize(size_t(next) * 512, '\0');
    file += t + "\x1a\x1a";
    next += uint32_t((t.size() + 1) / 512 + 1);
  }
  if (texts.empty()) file += '\x1a';
  for (int i = 0; i < 4; ++i) file[i] = char(next >> (8 * i));
  return file;
}

// Checks the packed log against the records it was made from and its bytes before.
void ExpectPacked(const TempDir& dir, const std::vector<LogRecord>& records, const Files& before) {
  const Files after = Snapshot(dir);
  const uint32_t headerLength = testfiles::Le16At(before.Dbf, 8);
  std::vector<std::string> texts;
  std::string expectedRecords;
  uint32_t block = 1;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].Deleted) continue;
    std::string image = before.Dbf.substr(headerLength + i * 431, 431);
    const std::string text = Stored(records[i].Grown.empty() ? records[i].Memo : records[i].Grown);
    char ref[16];
    std::snprintf(ref, sizeof ref, "%10u", block);
    image.replace(kMemoFieldOffset, 10, ref);
    expectedRecords += image;
    texts.push_back(text);
    block += uint32_t((text.size() + 1) / 512 + 1);
  }
  const uint32_t live = uint32_t(texts.size());
  ASSERT_GE(after.Dbf.size(), headerLength + expectedRecords.size());
  // The header and descriptors as they were, but for the record count.
  std::string header = before.Dbf.substr(0, headerLength);
  if (live != records.size())
    for (int i = 0; i < 4; ++i) header[4 + i] = char(live >> (8 * i));
  EXPECT_EQ(after.Dbf.substr(0, headerLength), header);
  EXPECT_EQ(Le32At(after.Dbf, 4), live);
  EXPECT_EQ(after.Dbf.substr(headerLength, expectedRecords.size()), expectedRecords);
  const std::string tail = after.Dbf.substr(headerLength + expectedRecords.size());
  if (live == records.size())
    EXPECT_EQ(tail, before.Dbf.substr(headerLength + records.size() * 431));
  else
    EXPECT_EQ(tail, "\x1a");
  EXPECT_EQ(after.Dbt, ExpectedMemoFile(texts));
  EXPECT_TRUE(Leftovers(dir).empty());
}

struct EdgeCase {
  const char* Name;
  std::vector<LogRecord> Records;
};

std::vector<EdgeCase> EdgeCases() {
  auto fixed = [](std::size_t n) { return [n](int) { return n; }; };
  std::vector<EdgeCase> cases;
  cases.push_back({"empty log", {}});
  auto two = packtest::SomeRecords(5, 0, 0, fixed(40));
  two[2].Deleted = two[3].Deleted = true;
  cases.push_back({"two deleted in a row", two});
  auto longest = packtest::SomeRecords(3, 0, 0, fixed(8191));
  longest[1].Memo = packtest::MemoFor(1, 9000);  // stored as its first 8191 bytes
  cases.push_back({"8191-character memos", longest});
  cases.push_back({"deleted and grown memos",
                   packtest::SomeRecords(14, 3, 4, [](int i) { return std::size_t(i * 97 % 1400); })});
  auto sizes = packtest::SomeRecords(6, 0, 0, [](int i) { return std::size_t(508 + i); });
  sizes[5].Deleted = true;  // the last record deleted: the file still ends right behind the rest
  cases.push_back({"block edges, last deleted", sizes});
  auto none = packtest::SomeRecords(4, 0, 2, fixed(0));
  cases.push_back({"nothing deleted, empty memos", none});
  return cases;
}

TEST(Pack, LeavesLiveRecordsAndTheirMemosOnlyAndAPackedLogUnchanged) {
  for (const EdgeCase& c : EdgeCases()) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), c.Records));
    const Files before = Snapshot(dir);
    WriteBytes(dir.File("Temp.DBT"), "left over from a run that stopped early");
    EXPECT_EQ(Pack(dir).Code, 0);
    ExpectPacked(dir, c.Records, before);
    const Files packed = Snapshot(dir);
    EXPECT_EQ(Pack(dir).Code, 0);
    EXPECT_EQ(Snapshot(dir), packed) << "packing a packed log changed it";
  }
}

// Records the loop cannot simply take or drop: a flag byte that is neither ' ' nor '*'
// (kept, with its own memo), a blank MEMOFLD (kept as it is, no memo, no box), and a data
// file that ends before its last record (nothing changed, exit 1).
TEST(Pack, KeepsOddRecordsWithTheirOwnMemosAndGivesUpOnAnUnreadableOne) {
  TempDir dir;
  auto records = packtest::SomeRecords(4, 0, 0, [](int i) { return std::size_t(100 + i); });
  records[0].Deleted = true;
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  std::string dbf = ReadBytes(dir.File("VRN5.DBF"));
  const uint32_t hl = testfiles::Le16At(dbf, 8);
  dbf[hl + 1 * 431] = '?';                                   // record 2: unknown flag
  dbf.replace(hl + 2 * 431 + kMemoFieldOffset, 10, std::string(10, ' '));  // record 3
  WriteBytes(dir.File("VRN5.DBF"), dbf);
  const Files before = Snapshot(dir);

  Outcome out = Pack(dir);
  EXPECT_EQ(out.Code, 0);
  EXPECT_EQ(vor::TextAt(out.Kit, 13, 21, 22), std::string(22, ' ')) << "no error box";
  const Files after = Snapshot(dir);
  ASSERT_EQ(Le32At(after.Dbf, 4), 3u);
  auto image = [&](const std::string& b, int n) { return b.substr(hl + (n - 1) * 431, 431); };
  const std::string odd = image(after.Dbf, 1), blank = image(after.Dbf, 2), last = image(after.Dbf, 3);
  EXPECT_EQ(odd[0], '?');
  EXPECT_EQ(odd.substr(kMemoFieldOffset), "         1");
  EXPECT_EQ(blank, image(before.Dbf, 3));
  EXPECT_EQ(last.substr(kMemoFieldOffset), "         2");
  EXPECT_EQ(after.Dbt, ExpectedMemoFile({records[1].Memo, records[3].Memo}));

  // A data file cut short: its last record cannot be read.
  dbf = ReadBytes(dir.File("VRN5.DBF"));
  dbf.resize(hl + 2 * 431 + 100);
  WriteBytes(dir.File("VRN5.DBF"), dbf);
  const Files cut = Snapshot(dir);
  EXPECT_EQ(Pack(dir).Code, 1);
  EXPECT_EQ(Snapshot(dir), cut);
  EXPECT_TRUE(Leftovers(dir).empty());
}

// A memo another dBASE program wrote longer than vorlan reads (no end mark within 8192
// bytes) is carried over whole, not cut to 8191 bytes; the memos around it keep their own.
TEST(Pack, CarriesAMemoLongerThanVorlanReadsOverWhole) {
  TempDir dir;
  auto records = packtest::SomeRecords(3, 0, 0, [](int i) { return std::size_t(50 + i); });
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  std::string dbt = ReadBytes(dir.File("VRN5.DBT"));
  const uint32_t at = Le32At(dbt, 0);
  const std::string longMemo = packtest::MemoFor(7, 20000) + "END";
  dbt.resize(size_t(at) * 512, '\0');
  dbt += longMemo + "\x1a\x1a";
  const uint32_t next = at + uint32_t((longMemo.size() + 1) / 512 + 1);
  for (int i = 0; i < 4; ++i) dbt[i] = char(next >> (8 * i));
  WriteBytes(dir.File("VRN5.DBT"), dbt);
  std::string dbf = ReadBytes(dir.File("VRN5.DBF"));
  const uint32_t hl = testfiles::Le16At(dbf, 8);
  char ref[16];
  std::snprintf(ref, sizeof ref, "%10u", at);
  dbf.replace(hl + 1 * 431 + kMemoFieldOffset, 10, ref);  // record 2 names the long memo
  WriteBytes(dir.File("VRN5.DBF"), dbf);

  EXPECT_EQ(Pack(dir).Code, 0);
  const Files after = Snapshot(dir);
  EXPECT_EQ(after.Dbt, ExpectedMemoFile({records[0].Memo, longMemo, records[2].Memo}));
  EXPECT_EQ(Pack(dir).Code, 0);
  EXPECT_EQ(Snapshot(dir), after) << "packing a packed log changed it";
}

// Memos that do not lie in record order (a revised memo written at the file's end, as
// vorlan does, and the rest in reverse): each record still gets its own memo.
TEST(Pack, ReadsMemosInAnyFileOrder) {
  TempDir dir;
  auto records = packtest::SomeRecords(30, 3, 0, [](int i) { return std::size_t(1500 + i * 211 % 5000); });
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  std::string dbf = ReadBytes(dir.File("VRN5.DBF"));
  const uint32_t hl = testfiles::Le16At(dbf, 8);
  auto refAt = [&](std::size_t i) { return hl + i * 431 + kMemoFieldOffset; };
  const std::string original = dbf;
  for (std::size_t i = 0; i < records.size(); ++i)
    dbf.replace(refAt(i), 10, original.substr(refAt(records.size() - 1 - i), 10));
  WriteBytes(dir.File("VRN5.DBF"), dbf);
  std::vector<LogRecord> model = records;
  for (std::size_t i = 0; i < records.size(); ++i) model[i].Memo = records[records.size() - 1 - i].Memo;
  const Files before = Snapshot(dir);
  EXPECT_EQ(Pack(dir).Code, 0);
  ExpectPacked(dir, model, before);
}

// Records behind the header's count (an append whose count was never written) would be
// dropped with their memos by the pass: the pack refuses and changes nothing.
TEST(Pack, RefusesALogWithRecordsBehindItsCount) {
  TempDir dir;
  auto records = packtest::SomeRecords(5, 2, 0, [](int i) { return std::size_t(30 + i); });
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  std::string dbf = ReadBytes(dir.File("VRN5.DBF"));
  dbf[4] = 3;  // records 4 and 5 lie behind the count
  WriteBytes(dir.File("VRN5.DBF"), dbf);
  const Files before = Snapshot(dir);
  Outcome out = Pack(dir);
  EXPECT_EQ(out.Code, 1);
  EXPECT_EQ(vor::TextAt(out.Kit, 9, 1, 32), "The data file holds 2 record(s) ");
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_TRUE(Leftovers(dir).empty());
}

// Log files that are symbolic links (to a shared folder, say): packing beside the links
// would replace them with packed copies and leave the shared log as it was. Refused.
TEST(Pack, RefusesLogFilesThatAreSymbolicLinks) {
  TempDir real, links;
  auto records = packtest::SomeRecords(4, 2, 0, [](int i) { return std::size_t(20 + i); });
  ASSERT_TRUE(packtest::WriteLog(real.Path.string(), records));
  const Files before = Snapshot(real);
  for (const char* name : {"VRN5.DBF", "VRN5.DBT"})
    std::filesystem::create_symlink(real.File(name), links.File(name));
  Outcome out = Pack(links);
  EXPECT_EQ(out.Code, 1);
  EXPECT_EQ(vor::TextAt(out.Kit, 9, 1, 31), "VRN5.DBF is a symbolic link: ru");
  EXPECT_EQ(Snapshot(real), before);
  EXPECT_TRUE(std::filesystem::is_symlink(links.File("VRN5.DBF")));
  EXPECT_TRUE(std::filesystem::is_symlink(links.File("VRN5.DBT")));
  EXPECT_TRUE(Leftovers(links).empty());
}

TEST(Pack, ConsoleShowsTitleCountersDotsAndSuccess) {
  TempDir dir;
  auto records = packtest::SomeRecords(5, 0, 0, [](int) { return std::size_t(10); });
  records[2].Deleted = records[3].Deleted = true;
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  // What row 5 shows while the files are switched.
  std::string during;
  engine::FileSeam seam = engine::RealFileSeam();
  Outcome out;
  auto rename = seam.RenameNoReplace;
  seam.RenameNoReplace = [&](const char* a, const char* b) {
    if (during.empty()) during = vor::TextAt(out.Kit, 5, 24, 31);
    return rename(a, b);
  };
  {
    engine::ScopedFileSeam scoped(seam);
    packer::PackerOptions options;
    options.Folder = dir.Dir();
    door::DbLayer db;
    out.Code = packer::RunPacker(options, db, out.Kit);
  }
  EXPECT_EQ(out.Code, 0);
  EXPECT_EQ(during, "  Files opened sucessfully!    ");
  const vor::ScreenKit& kit = out.Kit;
  EXPECT_EQ(vor::TextAt(kit, 8, 1, 36), " VorlanG (DBT) Memo Packer ver 1.07 ");
  EXPECT_EQ(vor::TextAt(kit, 9, 1, 31), "Memo packer in progress! ..... ");
  EXPECT_EQ(vor::TextAt(kit, 10, 1, 39), "Success! All Data & Memo Fields Packed.");
  // The last live record was the fifth, packed as the third of three.
  EXPECT_EQ(vor::TextAt(kit, 1, 3, 13), "TotalRec#   3");
  EXPECT_EQ(vor::TextAt(kit, 1, 67, 12), "ReadRec#   3");
  EXPECT_EQ(vor::TextAt(kit, 5, 24, 31), std::string(31, ' '));
  EXPECT_EQ(vor::AttrAt(kit, 5, 24), 0x17);
}

TEST(Pack, RefusesALogInUseAndChangesNothing) {
  struct Holder {
    const char* Name;
    std::function<void(const TempDir&, engine::OsFile&)> Take;
  };
  const std::vector<Holder> holders = {
      {"a running vorlan",
       [](const TempDir& d, engine::OsFile& f) {
         engine::LogGuard g;
         ASSERT_EQ(engine::AnnounceLogInUse(d.File("VRN5.DBF"), g), 0);
         f = g.File;
         g.File.Fd = -1;
       }},
      {"the table lock",
       [](const TempDir& d, engine::OsFile& f) {
         ASSERT_EQ(engine::FileOpen(d.File("VRN5.DBF"), f), 0);
         ASSERT_EQ(engine::FileLockRegion(f, engine::TableLockStart, engine::TableLockLength, false), 0);
       }},
      {"the memo lock",
       [](const TempDir& d, engine::OsFile& f) {
         ASSERT_EQ(engine::FileOpen(d.File("VRN5.DBT"), f), 0);
         ASSERT_EQ(engine::FileLockRegion(f, engine::MemoLockStart, engine::MemoLockLength, false), 0);
       }},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.Name);
    TempDir dir;
    auto records = packtest::SomeRecords(4, 2, 0, [](int) { return std::size_t(30); });
    ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
    const Files before = Snapshot(dir);
    engine::OsFile held;
    h.Take(dir, held);
    Outcome out = Pack(dir);
    EXPECT_EQ(out.Code, 1);
    EXPECT_EQ(vor::TextAt(out.Kit, 9, 1, 17), "The log is in use");
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_TRUE(Leftovers(dir).empty());
    engine::FileClose(held);
    EXPECT_EQ(Pack(dir).Code, 0) << "the log was free again";
  }
}

// vorlan's open: the in-use lock while open, a half-switched log refused.
TEST(Pack, VorlanHoldsTheLogWhileOpenAndRefusesAHalfSwitchedLog) {
  TempDir dir;
  const auto records = packtest::SomeRecords(3, 2, 0, [](int) { return std::size_t(5); });
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  door::DbLayer db;
  db.DataFileName = dir.File("VRN5.DBF");
  db.MemoFileName = dir.File("VRN5.DBT");
  ASSERT_TRUE(door::ReserveMemoText(db));
  vor::ScreenKit kit = vor::MakeTestScreen();

  ASSERT_EQ(door::OpenDatabase(db, kit), 0);
  EXPECT_TRUE(door::HoldsLogOpen(db));
  engine::LogGuard claim;
  EXPECT_EQ(engine::ClaimLogAlone(db.DataFileName, claim), engine::ErrLockViolation);
  EXPECT_EQ(door::CloseDatabase(db, kit), 0);
  EXPECT_FALSE(door::HoldsLogOpen(db));

  // While vorpack (or vorcheck) holds the log.
  ASSERT_EQ(engine::ClaimLogAlone(db.DataFileName, claim), 0);
  EXPECT_EQ(door::OpenDatabase(db, kit), engine::ErrLogInUse);
  EXPECT_TRUE(db.OpenFailed);
  EXPECT_EQ(vor::TextAt(kit, 17, 21, 37), " The log is being packed or checked! ");
  EXPECT_FALSE(db.Table);
  engine::ReleaseLogGuard(claim);

  // A journal left behind.
  WriteBytes(dir.File("VRN5.PKJ"), "VORPACK JOURNAL 1\n");
  db.OpenFailed = false;
  EXPECT_EQ(door::OpenDatabase(db, kit), engine::ErrPackPending);
  EXPECT_EQ(vor::TextAt(kit, 17, 21, 41), " Log half packed! Run vorpack to finish. ");
  EXPECT_EQ(vor::TextAt(kit, 15, 27, 13), " Error #567. ");
  EXPECT_FALSE(db.Table);
  EXPECT_FALSE(door::HoldsLogOpen(db));
  // vorpack sees the journal was never finished (no renames yet): the old log stays.
  const Files before = Snapshot(dir);
  WriteBytes(dir.File("Temp.DBF"), "half built");
  EXPECT_EQ(Pack(dir).Code, 0);
  ExpectPacked(dir, records, before);
}

TEST(Pack, AFaultAnywhereLeavesTheOldOrThePackedLogAndTheNextRunPacks) {
  TempDir dir;
  const auto records = packtest::SomeRecords(24, 3, 5, [](int i) { return std::size_t(i * 331 % 2000); });
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  const Files before = Snapshot(dir);
  ASSERT_EQ(Pack(dir).Code, 0);
  const Files packed = Snapshot(dir);
  ExpectPacked(dir, records, before);

  using K = engine::FaultPlan::Kind;
  // How many calls of each kind a whole run makes.
  engine::FaultPlan count;
  Restore(dir, before);
  {
    bool stopped = false;
    engine::ScopedFileSeam seam(StoppingSeam(count, stopped, false));
    ASSERT_EQ(Pack(dir).Code, 0);
  }
  ASSERT_EQ(Snapshot(dir), packed);

  struct Mode { const char* Name; bool Stop; int Errno; bool ShortWrite; };
  const Mode modes[] = {{"fails once", false, EIO, false},
                        {"disk full", false, ENOSPC, true},
                        {"run stops", true, EIO, false}};
  int runs = 0;
  for (const Mode& mode : modes) {
    for (K kind : {K::Write, K::Sync, K::Rename, K::Unlink, K::Open, K::Truncate, K::Attr}) {
      if (mode.ShortWrite && kind != K::Write) continue;
      for (int at = 1; at <= count.Calls[kind]; ++at) {
        SCOPED_TRACE(std::string(mode.Name) + ", kind " + std::to_string(int(kind)) + ", call " +
                     std::to_string(at));
        Restore(dir, before);
        engine::FaultPlan plan;
        plan.FailAt[kind] = at;
        plan.Errno = mode.Errno;
        plan.ShortWrite = mode.ShortWrite;
        int code;
        {
          bool stopped = false;
          engine::ScopedFileSeam seam(StoppingSeam(plan, stopped, mode.Stop));
          code = Pack(dir).Code;
        }
        ++runs;
        const Files now = Snapshot(dir);
        const bool pending = engine::PackSwitchPending(dir.File("VRN5.DBF"));
        if (!pending) {
          EXPECT_TRUE(now == before || now == packed) << "a mixed log without a journal";
          if (now == before) {
            EXPECT_EQ(code, 1);
          }
        }
        // The next run leaves the packed log, whole, and vorlan opens it.
        EXPECT_EQ(Pack(dir).Code, 0);
        EXPECT_EQ(Snapshot(dir), packed);
        EXPECT_TRUE(Leftovers(dir).empty());
        door::DbLayer db;
        db.DataFileName = dir.File("VRN5.DBF");
        db.MemoFileName = dir.File("VRN5.DBT");
        vor::ScreenKit kit = vor::MakeTestScreen();
        EXPECT_EQ(door::OpenDatabase(db, kit), 0);
        door::CloseDatabase(db, kit);
      }
    }
  }
  EXPECT_GT(runs, 30);
}

}  // namespace

namespace {

// Half-switched logs as a run stopped at a rename leaves them, then disturbed: the next
// run finishes what it can prove and refuses, changing nothing, what it cannot.
TEST(Pack, FinishesAHalfSwitchedLogOnlyWhereTheFilesFitTheJournal) {
  struct Case {
    const char* Name;
    int StopAtRename;                              // 1: before the old memo moved
    std::function<void(const TempDir&)> Disturb;
    int Code;                                      // of the next run
  };
  const std::vector<Case> cases = {
      {"a link-and-unlink rename stopped halfway", 1,
       [](const TempDir& d) { ASSERT_EQ(::link(d.File("VRN5.DBT").c_str(), d.File("VRN5.BAK").c_str()), 0); },
       0},
      {"a packed file gone before any rename", 1,
       [](const TempDir& d) { std::filesystem::remove(d.File("Temp.DBF")); }, 0},
      {"a packed file of the wrong size", 2,
       [](const TempDir& d) { std::filesystem::resize_file(d.File("Temp.DBT"), 600); }, 1},
      {"the journal damaged after the memo file moved", 2,
       [](const TempDir& d) { WriteBytes(d.File("VRN5.PKJ"), "VORPACK JOURNAL 1\ndata x\n"); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const auto records = packtest::SomeRecords(9, 2, 3, [](int i) { return std::size_t(i * 150); });
    ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
    const Files before = Snapshot(dir);
    {
      engine::FaultPlan plan;
      plan.FailAt[engine::FaultPlan::Rename] = c.StopAtRename;
      bool stopped = false;
      engine::ScopedFileSeam seam(StoppingSeam(plan, stopped, true));
      EXPECT_EQ(Pack(dir).Code, 1);
    }
    ASSERT_TRUE(engine::PackSwitchPending(dir.File("VRN5.DBF")));
    c.Disturb(dir);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    const std::string dbf = ReadBytes(dir.File("VRN5.DBF"));
    Outcome out = Pack(dir);
    EXPECT_EQ(out.Code, c.Code);
    if (c.Code == 0) {
      ExpectPacked(dir, records, before);
    } else {
      std::vector<std::string> now;
      for (const auto& e : std::filesystem::directory_iterator(dir.Path)) now.push_back(e.path().filename());
      std::sort(now.begin(), now.end());
      EXPECT_EQ(now, names) << "files were renamed or deleted";
      EXPECT_EQ(ReadBytes(dir.File("VRN5.DBF")), dbf);
      EXPECT_EQ(vor::TextAt(out.Kit, 10, 1, 39), "The pack journal VRN5.PKJ does not fit ");
    }
  }
}

// The console's counters are the one form every program writes: in the width of the
// original count (five digits for 10,005 records), so no digit of ReadRecord's own
// counters is left behind ("TotalRec#99955" was seen).
TEST(Pack, CountersOfALogOfTenThousandRecordsLeaveNoDigitBehind) {
  TempDir dir;
  auto records = packtest::SomeRecords(10005, 0, 0, [](int) { return std::size_t(4); });
  for (int i = 0; i < 10; ++i) records[std::size_t(i)].Deleted = true;
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  // Row 1 as it stood at the last write of the pass (the dots scroll it away later).
  Outcome out;
  std::string counters;
  engine::FileSeam seam = engine::RealFileSeam();
  auto write = seam.PWrite;
  seam.PWrite = [&](int fd, const void* buf, size_t count, off_t offset) {
    const std::string row = vor::RowText(out.Kit, 1);
    if (row.find("ReadRec#") != std::string::npos) counters = row;
    return write(fd, buf, count, offset);
  };
  {
    engine::ScopedFileSeam scoped(seam);
    packer::PackerOptions options;
    options.Folder = dir.Dir();
    door::DbLayer db;
    out.Code = packer::RunPacker(options, db, out.Kit);
  }
  EXPECT_EQ(out.Code, 0);
  ASSERT_FALSE(counters.empty());
  EXPECT_EQ(counters.substr(2, 14), "TotalRec# 9995");
  EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(counters[16])));
  EXPECT_EQ(counters.substr(66, 13), "ReadRec# 9995");
  EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(counters[79])));
}

}  // namespace
