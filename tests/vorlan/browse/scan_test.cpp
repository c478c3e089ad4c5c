// The run reader against the record-at-a-time scan: the same visits, hits, counters,
// boxes and layer state at the end, single-user and shared.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlan/browse/browse_fixture.h"

#include "db/db_scan.h"
#include "vorlan/search.h"
#include "engine/record_run.h"

namespace {

using namespace browsetest;

// What a scan leaves behind that anyone could see or use.
struct Left {
  std::int16_t code = 0;
  std::int16_t dbError = 0;
  std::int32_t unreadable = 0;
  std::int32_t currentRecNo = 0;
  std::int16_t status = 0;
  door::RecordImage saved{}, buffer{};
  door::LogEntry entry;
  std::vector<std::string> rows;
  std::vector<std::string> shown;  // boxes and notices
  std::vector<std::pair<std::int32_t, std::string>> visits;
  door::SearchHits hits;
};

Left Capture(EntryRig& r, std::int16_t code) {
  Left l;
  l.code = code;
  l.dbError = r.Db.DbError;
  l.unreadable = r.Db.UnreadableRecords;
  l.currentRecNo = r.Db.CurrentRecNo;
  l.status = r.Db.RecordStatus;
  l.saved = r.Db.SavedRecord;
  l.buffer = r.Db.RecordBuffer;
  l.entry = r.Db.LogEntry;
  for (int row = 1; row <= 25; ++row) l.rows.push_back(r.Row(row));
  l.shown = r.Shown;
  return l;
}

void ExpectSame(const Left& a, const Left& b, const std::string& what) {
  EXPECT_EQ(a.code, b.code) << what;
  EXPECT_EQ(a.dbError, b.dbError) << what;
  EXPECT_EQ(a.unreadable, b.unreadable) << what;
  EXPECT_EQ(a.currentRecNo, b.currentRecNo) << what;
  EXPECT_EQ(a.status, b.status) << what;
  EXPECT_TRUE(a.saved == b.saved) << what;
  EXPECT_TRUE(a.buffer == b.buffer) << what;
  EXPECT_TRUE(a.entry == b.entry) << what;
  EXPECT_EQ(a.rows, b.rows) << what;
  EXPECT_EQ(a.shown, b.shown) << what;
  EXPECT_EQ(a.visits, b.visits) << what;
  ASSERT_EQ(a.hits.Hits.size(), b.hits.Hits.size()) << what;
  for (std::size_t i = 0; i < a.hits.Hits.size(); ++i) {
    EXPECT_EQ(a.hits.Hits[i].RecNo, b.hits.Hits[i].RecNo) << what;
    EXPECT_EQ(a.hits.Hits[i].Line, b.hits.Hits[i].Line) << what;
  }
  EXPECT_EQ(a.hits.Matched, b.hits.Matched) << what;
  EXPECT_EQ(a.hits.Code, b.hits.Code) << what;
}

// 700 records over three runs: record 1 and every third deleted, a deleted stretch across
// a run boundary, "red" in FN04 of the first and last records and of every seventh.
std::vector<TestRecord> MixedLog() {
  std::set<int> deleted = {1};
  for (int i = 3; i <= 700; i += 3) deleted.insert(i);
  for (int i = 250; i <= 270; ++i) deleted.insert(i);
  deleted.erase(700);
  std::vector<TestRecord> recs = NumberedRecords(700, deleted);
  for (int i = 1; i <= 700; ++i) {
    auto& f = recs[std::size_t(i - 1)].Fields;
    f[door::FN04] = (i == 1 || i == 2 || i == 700 || i % 7 == 0) ? "Shred " + std::to_string(i)
                                                                : "blue " + std::to_string(i);
    f[door::FN05] = "Company " + std::to_string(i);
    f[door::FN15] = "Area with a long text " + std::to_string(i);
  }
  return recs;
}

enum class Road { Runs, OneByOne };

// A rig on its own copy of the log, the search list's window set, notices watched.
struct ScanRig {
  BrowseRig rig;
  ScanRig(const std::vector<TestRecord>& recs, bool shared) : rig(recs, shared) {
    rig->WatchNotices();
    vor::SetWindow(rig->Kit, 1, 4, 80, 22);
  }
};

Left Search(const std::vector<TestRecord>& recs, bool shared, Road road, int field,
            const std::string& value, std::function<void(ScanRig&)> damage = {}) {
  ScanRig s(recs, shared);
  if (damage) damage(s);
  door::SearchHits hits =
      door::FindSearchHits(s.rig->Db, s.rig->Kit, field, value, road == Road::OneByOne);
  Left l = Capture(*s.rig, hits.Code);
  l.hits = hits;
  return l;
}

Left Scan(const std::vector<TestRecord>& recs, bool shared, Road road, std::int32_t first,
          std::int32_t last, int stopAfter = -1,
          std::function<void(ScanRig&)> damage = {}) {
  ScanRig s(recs, shared);
  if (damage) damage(s);
  std::vector<std::pair<std::int32_t, std::string>> visits;
  auto visit = [&](door::DbLayer& db) {
    visits.emplace_back(db.CurrentRecNo, TrimBlanks(db.LogEntry[door::FN01]));
    db.DbError = 77;  // as a visit's own layer call may leave it (the export reads memos)
    return stopAfter < 0 || int(visits.size()) < stopAfter;
  };
  const std::int16_t code =
      road == Road::Runs ? door::ScanRecords(s.rig->Db, s.rig->Kit, first, last, visit)
                         : door::ScanRecordsOneByOne(s.rig->Db, s.rig->Kit, first, last, visit);
  Left l = Capture(*s.rig, code);
  l.visits = visits;
  return l;
}

TEST(RunScan, SearchGivesTheHitsAndStateOfTheRecordAtATimeScan) {
  const auto recs = MixedLog();
  for (bool shared : {false, true}) {
    for (const auto& [field, value] : std::vector<std::pair<int, std::string>>{
             {1, "red"}, {1, "nothing like it"}, {2, "company 69"}, {5, "text 7"}}) {
      const std::string what = value + (shared ? " shared" : " single");
      const Left runs = Search(recs, shared, Road::Runs, field, value);
      const Left one = Search(recs, shared, Road::OneByOne, field, value);
      ExpectSame(runs, one, what);
    }
  }
  const Left red = Search(recs, false, Road::Runs, 1, "red");
  EXPECT_GT(red.hits.Matched, 50);
  ASSERT_EQ(red.hits.Hits.size(), 50u);
  EXPECT_EQ(red.hits.Hits.front().RecNo, 700);
  // Record 1 is deleted: the last record read; record 2 the last active one.
  EXPECT_EQ(red.currentRecNo, 1);
  EXPECT_EQ(red.status, 1);
  EXPECT_EQ(TrimBlanks(red.entry[door::FN01]), "R2");
  EXPECT_EQ(red.rows[3].substr(2, 13), "TotalRec# 700");
  EXPECT_EQ(red.rows[3].substr(66, 12), "ReadRec#   2");
  // All hits, down to record 2, when nothing limits them.
  const Left all = Search(recs, false, Road::Runs, 1, "shred");
  EXPECT_EQ(all.hits.Matched, red.hits.Matched);
}

TEST(RunScan, SearchEndsLikeTheRecordAtATimeScanAfterWholeRunsOfDeletedRecords) {
  // Records 1-400 of 1000 deleted: the last run of the descending scan (1-232) holds no
  // active record, so the last active record read (401) lies in the run before it.
  std::set<int> deleted;
  for (int i = 1; i <= 400; ++i) deleted.insert(i);
  std::vector<TestRecord> recs = NumberedRecords(1000, deleted);
  recs[999].Fields[door::FN04] = "red";
  for (bool shared : {false, true}) {
    const Left runs = Search(recs, shared, Road::Runs, 1, "red");
    ExpectSame(runs, Search(recs, shared, Road::OneByOne, 1, "red"), "front deleted");
    EXPECT_EQ(TrimBlanks(runs.entry[door::FN01]), "R401");
  }
}

TEST(RunScan, ATableWhoseFieldsCannotBeTakenFailsOnTheFirstActiveRecord) {
  auto rename = [](ScanRig& s) {
    // MEMOFLD renamed in its descriptor (the 23rd): every record image is still 431 bytes,
    // but no record can be taken into LogEntry.
    door::CloseDatabase(s.rig->Db, s.rig->Kit);
    std::string dbf = s.rig->Dbf();
    dbf[32 + 22 * 32 + 6] = 'X';
    entrytest::WriteBytes(s.rig->Db.DataFileName, dbf);
    ASSERT_EQ(door::OpenDatabase(s.rig->Db, s.rig->Kit), 0);
  };
  const auto recs = MixedLog();
  // Record 700 is active but does not match: it is still the one that fails.
  const Left runs = Search(recs, false, Road::Runs, 1, "shred 2", rename);
  ExpectSame(runs, Search(recs, false, Road::OneByOne, 1, "shred 2", rename), "renamed field");
  EXPECT_EQ(runs.currentRecNo, 700);
  EXPECT_NE(runs.code, 0);
}

TEST(RunScan, ScansEitherWayStopEarlyAndReportLikeReadRecord) {
  const auto recs = MixedLog();
  for (bool shared : {false, true}) {
    struct Case {
      const char* name;
      std::int32_t first, last;
      int stopAfter;
    };
    for (const Case& c : {Case{"ascending", 1, 700, -1}, Case{"descending", 700, 1, -1},
                          Case{"part", 240, 530, -1}, Case{"one record", 2, 2, -1},
                          Case{"stops after 300", 1, 700, 300},
                          Case{"stops on the first", 700, 1, 1},
                          Case{"starts past the end", 702, 1, -1},
                          Case{"runs past the end", 650, 705, -1},
                          Case{"starts at 0", 0, 10, -1}}) {
      const std::string what = std::string(c.name) + (shared ? " shared" : " single");
      ExpectSame(Scan(recs, shared, Road::Runs, c.first, c.last, c.stopAfter),
                 Scan(recs, shared, Road::OneByOne, c.first, c.last, c.stopAfter), what);
    }
  }
}

// A log whose header counts more records than its file holds (a cut copy): the scan reads
// every record there is, either way, counts the 100 it cannot read and shows one box.
TEST(RunScan, ADataFileCutShortIsScannedToItsEndWithOneBox) {
  const auto recs = MixedLog();
  auto cut = [](ScanRig& s) {
    // The header still says 700 records; the file ends inside record 601.
    const std::string path = s.rig->Db.DataFileName;
    std::filesystem::resize_file(
        path, entrytest::Le16At(s.rig->Dbf(), 8) + 600 * door::kLogRecordLength + 100);
  };
  const std::size_t activeUpTo600 = [&] {
    std::size_t n = 0;
    for (int i = 0; i < 600; ++i) n += recs[std::size_t(i)].Deleted ? 0 : 1;
    return n;
  }();
  for (bool shared : {false, true}) {
    for (const auto& [first, last] : {std::pair{1, 700}, std::pair{700, 1}}) {
      const std::string what = std::to_string(first) + (shared ? " shared" : " single");
      const Left runs = Scan(recs, shared, Road::Runs, first, last, -1, cut);
      const Left one = Scan(recs, shared, Road::OneByOne, first, last, -1, cut);
      ExpectSame(runs, one, what);
      EXPECT_EQ(runs.code, 0) << what;
      EXPECT_EQ(runs.unreadable, 100) << what;
      EXPECT_EQ(runs.visits.size(), activeUpTo600) << what;
      // One box (its two watched rows) for the 100 records.
      EXPECT_EQ(runs.shown.size(), 2u) << what;
      EXPECT_NE(runs.shown[1].find("- Can`t Get the Record!"), std::string::npos) << what;
    }
  }
  // The search finds every readable hit and counts the rest.
  const Left red = Search(recs, false, Road::Runs, 1, "red", cut);
  ASSERT_EQ(red.hits.Hits.size(), 50u);
  EXPECT_EQ(red.hits.Hits.front().RecNo, 595);
  EXPECT_EQ(red.hits.Unreadable, 100);
  EXPECT_EQ(red.hits.Code, 0);
}

TEST(RunScan, EngineRunRefusesWhatIsOutsideTheTable) {
  BrowseRig rig(NumberedRecords(10, {4}));
  std::vector<std::uint8_t> out(10 * door::kLogRecordLength);
  std::vector<std::int16_t> status(10);
  engine::DbfTable* t = rig->Db.Table.get();
  EXPECT_EQ(engine::GetRecordRun(t, 1, 10, out, status), 0);
  EXPECT_EQ(status[3], engine::StatusDeleted);
  EXPECT_EQ(status[4], engine::StatusActive);
  EXPECT_EQ(engine::GetRecordRun(t, 2, 10, out, status), engine::ErrRecordRange);
  EXPECT_EQ(engine::GetRecordRun(t, 0, 1, out, status), engine::ErrRecordRange);
  EXPECT_EQ(engine::GetRecordRun(t, 1, 0, out, status), engine::ErrRecordRange);
  EXPECT_EQ(engine::GetRecordRun(t, 1, 10, std::span(out).first(out.size() - 1), status),
            engine::ErrBufferTooSmall);
  EXPECT_EQ(engine::GetRecordRun(nullptr, 1, 1, out, status), engine::ErrNotOpen);
}

}  // namespace

// In a log of 10,000 records or more the counters take the room the record count needs,
// so the record number written last covers every digit of a longer one before it; from
// 100,000 records on "ReadRec#" moves left and the frame's corner stays.
TEST(RunScan, CountersInALogOfFiveDigitRecordCountsLeaveNoDigitBehind) {
  struct Case {
    std::int32_t total, recNo, count;
  };
  auto row = [&](const std::string& total, const std::string& readRec) {
    std::string r = "\xD5\xCD" + total;
    r.resize(std::size_t(std::min(67, 80 - int(readRec.size())) - 1), '\xCD');
    r += readRec;
    r.resize(79, '\xCD');
    return r + "\xB8";
  };
  const std::vector<std::pair<Case, std::string>> cases = {
      {{700, 7, 700}, row("TotalRec# 700", "ReadRec#   7")},
      {{9999, 7, 9999}, row("TotalRec#9999", "ReadRec#   7")},
      {{40000, 7, 40000}, row("TotalRec#40000", "ReadRec#    7")},
      {{40000, 40000, 40000}, row("TotalRec#40000", "ReadRec#40000")},
      {{99995, 1014, 100005}, row("TotalRec# 99995", "ReadRec#  1014")},
      {{100000, 100000, 100000}, row("TotalRec#100000", "ReadRec#100000")},
      {{2000000, 3, 2000000}, row("TotalRec#2000000", "ReadRec#      3")},
  };
  for (const auto& [c, expected] : cases) {
    vor::ScreenKit kit = vor::MakeTestScreen();
    vor::DrawFrame(kit, 1, 1, 80, 24, 7, 7, "");
    // What a longer counter before left behind must be covered too.
    door::WriteRecordCounters(kit, c.count, c.count, door::CounterWidth(c.count));
    door::WriteRecordCounters(kit, c.total, c.recNo, door::CounterWidth(c.count));
    EXPECT_EQ(vor::RowText(kit, 1), expected) << c.total << " " << c.recNo;
    // The search list's counter alone writes the same "ReadRec#" in the same place.
    door::WriteReadRecCounter(kit, 1, c.count, door::CounterWidth(c.count));
    door::WriteReadRecCounter(kit, 1, c.recNo, door::CounterWidth(c.count));
    EXPECT_EQ(vor::RowText(kit, 1), expected) << c.total << " " << c.recNo;
  }

  // A hit in the last record (taken in full, 5 digits) and the scan ending on record 1.
  std::vector<TestRecord> recs = NumberedRecords(10050, {});
  recs.back().Fields[door::FN04] = "Red at the end";
  const Left red = Search(recs, false, Road::Runs, 1, "red");
  ASSERT_EQ(red.hits.Hits.size(), 1u);
  EXPECT_EQ(red.hits.Hits.front().RecNo, 10050);
  EXPECT_EQ(red.rows[3].substr(2, 14), "TotalRec#10050");
  EXPECT_EQ(red.rows[3].substr(66, 13), "ReadRec#    1");
  // Record at a time (ReadRecord, what browse shows) writes the same counters.
  const Left one = Search(recs, false, Road::OneByOne, 1, "red");
  EXPECT_EQ(one.rows[3].substr(2, 14), "TotalRec#10050");
  EXPECT_EQ(one.rows[3].substr(66, 13), "ReadRec#    1");
}
