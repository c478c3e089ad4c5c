// The browse wing's rig: logs of any size written byte by byte (fast, so a log of 40,000
// records costs a moment), opened in the entry screen's rig (a session and a layer as
// start-up leaves them, a test screen on fake time, scripted keys by stages).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlan/entry/entry_fixture.h"

#include "db/log_entry.h"
#include "db/new_log.h"

namespace browsetest {

using entrytest::EntryRig;
using entrytest::KeyDigest;
using entrytest::RigOptions;
using entrytest::TempDir;
using entrytest::TrimBlanks;

struct TestRecord {
  bool Deleted = false;
  std::map<door::LogField, std::string> Fields;  // FN01..ELAPSETIME; MEMOFLD is made
  std::string Memo;                              // its own block; empty: block 1
};

// The 431-byte image of a record whose memo is in block memoBlock.
inline std::string RecordImage(const TestRecord& r, int memoBlock) {
  std::string image(1, r.Deleted ? '*' : ' ');
  for (int f = 0; f < door::kLogFieldCount; ++f) {
    std::string v;
    if (f == door::MEMOFLD) {
      char ref[16];
      std::snprintf(ref, sizeof ref, "%10d", memoBlock);
      v = ref;
    } else if (auto it = r.Fields.find(door::LogField(f)); it != r.Fields.end()) {
      v = it->second;
    }
    v.resize(door::kLogFieldLengths[f], ' ');
    image += v;
  }
  return image;
}

// Writes VRN5.DBF and VRN5.DBT into dir holding records. Block 1 holds the memo "shared
// memo"; a record with a memo of its own gets the next block.
inline void WriteLog(const TempDir& dir, const std::vector<TestRecord>& records) {
  std::string dbf = tools::EmptyLogTable(1991, 1, 1);
  const std::size_t headerLength = entrytest::Le16At(dbf, 8);
  dbf.resize(headerLength);
  const std::uint32_t n = std::uint32_t(records.size());
  for (int i = 0; i < 4; ++i) dbf[4 + i] = char(n >> (8 * i));
  std::string dbt(512, '\0');
  auto addMemo = [&dbt](const std::string& text) {
    const int block = int(dbt.size() / 512);
    std::string b = text + "\x1A\x1A";
    b.resize((b.size() + 511) / 512 * 512, '\0');
    dbt += b;
    return block;
  };
  addMemo("shared memo");
  dbf.reserve(dbf.size() + records.size() * door::kLogRecordLength + 1);
  for (const TestRecord& r : records) dbf += RecordImage(r, r.Memo.empty() ? 1 : addMemo(r.Memo));
  dbf += '\x1A';
  const std::uint32_t next = std::uint32_t(dbt.size() / 512);
  for (int i = 0; i < 4; ++i) dbt[i] = char(next >> (8 * i));
  entrytest::WriteBytes(dir.File("VRN5.DBF"), dbf);
  entrytest::WriteBytes(dir.File("VRN5.DBT"), dbt);
}

// count records "R1".."Rn" in FN01, owned by the rig's user, those in deleted marked.
inline std::vector<TestRecord> NumberedRecords(int count, const std::set<int>& deleted = {}) {
  std::vector<TestRecord> v(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    v[std::size_t(i)].Deleted = deleted.count(i + 1) > 0;
    v[std::size_t(i)].Fields = {{door::FN01, "R" + std::to_string(i + 1)},
                                {door::FN17, KeyDigest()},
                                {door::STARTDATE, "01/02/91"},
                                {door::STARTTIME, "08:30"},
                                {door::STOPDATE, "01/02/91"},
                                {door::STOPTIME, "09:15"},
                                {door::ELAPSETIME, "00:45"}};
  }
  return v;
}

// A log written into its own directory and opened in an EntryRig.
struct BrowseRig {
  TempDir LogDir;
  std::unique_ptr<EntryRig> Rig;
  explicit BrowseRig(const std::vector<TestRecord>& records, bool shared = false) {
    WriteLog(LogDir, records);
    RigOptions o;
    o.LogDirectory = LogDir.Path.string();
    o.Shared = shared;
    Rig = std::make_unique<EntryRig>(o);
  }
  EntryRig& operator*() { return *Rig; }
  EntryRig* operator->() { return Rig.get(); }
};

// The header of the rig's log made to count `more` records past the end of its file, as
// in a cut copy; the log is opened again.
inline void CountPastTheEnd(EntryRig& r, int more) {
  door::CloseDatabase(r.Db, r.Kit);
  std::string dbf = r.Dbf();
  const std::uint32_t n = entrytest::Le32At(dbf, 4) + std::uint32_t(more);
  for (int i = 0; i < 4; ++i) dbf[std::size_t(4 + i)] = char(n >> (8 * i));
  entrytest::WriteBytes(r.Db.DataFileName, dbf);
  ASSERT_EQ(door::OpenDatabase(r.Db, r.Kit), 0);
}

// FN01 as the record form shows it (row 3, column 16).
inline std::string ShownFn01(const vor::ScreenKit& kit) {
  return TrimBlanks(vor::TextAt(kit, 3, 16, 22));
}

}  // namespace browsetest
