// Logs to pack, made with the engine: records with memos, some deleted, some revised with
// a grown memo (the old memo left behind in the file), and the model of what a pack must
// leave: the live records' first fields and memo texts, in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine/engine_settings.h"
#include "db/new_log.h"

namespace packtest {

struct LogRecord {
  std::string Fn01;
  std::string Memo;
  bool Deleted = false;
  std::string Grown;  // non-empty: the record was revised, its memo now this, in new blocks
};

// Record i's contents (from 0): a text naming it, memo length from memoLength(i).
inline std::string MemoFor(int i, std::size_t length) {
  std::string memo;
  memo.reserve(length);
  const std::string tag = "memo " + std::to_string(i) + " line\r\n";
  while (memo.size() < length) memo += tag;
  memo.resize(length);
  return memo;
}

// Writes the records into the (empty) log in folder. false when the engine refused.
inline bool WriteLog(const std::string& folder, const std::vector<LogRecord>& records) {
  std::string why;
  if (tools::CreateEmptyLog(folder, why) != 0) return false;
  engine::TablePtr table;
  engine::MemoPtr memo;
  bool ok = engine::OpenTable(folder + "/VRN5.DBF", 0, table) == 0 &&
            engine::OpenMemoFile(folder + "/VRN5.DBT", 0, memo) == 0;
  std::vector<std::uint8_t> text(engine::MaxMemoSize + 1);
  std::vector<std::uint8_t> record(table ? table->RecordLength() : 0);
  auto putText = [&](const std::string& s, std::string& ref) {
    std::fill(text.begin(), text.end(), 0);
    std::copy_n(s.begin(), std::min(s.size(), text.size() - 1), text.begin());
    return engine::AppendMemo(memo.get(), text, ref) == 0;
  };
  char type = 0;
  for (std::size_t i = 0; ok && i < records.size(); ++i) {
    const LogRecord& r = records[i];
    std::fill(record.begin(), record.end(), ' ');
    std::string ref;
    ok = putText(r.Memo, ref) &&
         engine::PutField(table.get(), "FN01", type, record, r.Fn01) == 0 &&
         engine::PutField(table.get(), "FN17", type, record, "key" + std::to_string(i)) == 0 &&
         engine::PutField(table.get(), "STARTDATE", type, record, "12/21/26") == 0 &&
         engine::PutField(table.get(), "MEMOFLD", type, record, ref) == 0 &&
         engine::AddRecord(table.get(), engine::AppendMark, record) == 0;
    if (ok && !r.Grown.empty()) {
      ok = putText(r.Grown, ref) && engine::PutField(table.get(), "MEMOFLD", type, record, ref) == 0 &&
           engine::PutRecord(table.get(), int32_t(i + 1), record) == 0;
    }
    if (ok && r.Deleted) ok = engine::MarkRecordDeleted(table.get(), int32_t(i + 1)) == 0;
  }
  if (memo) ok = engine::CloseMemoFile(memo) == 0 && ok;
  if (table) ok = engine::CloseTable(table) == 0 && ok;
  return ok;
}

// count records, every deletedEvery-th deleted (0: none), every grownEvery-th revised with
// a grown memo (0: none); memo lengths from length(i).
inline std::vector<LogRecord> SomeRecords(int count, int deletedEvery, int grownEvery,
                                          const std::function<std::size_t(int)>& length) {
  std::vector<LogRecord> records;
  for (int i = 0; i < count; ++i) {
    LogRecord r;
    r.Fn01 = "record " + std::to_string(i);
    r.Memo = MemoFor(i, length(i));
    r.Deleted = deletedEvery > 0 && i % deletedEvery == deletedEvery - 1;
    if (grownEvery > 0 && i % grownEvery == 0) r.Grown = MemoFor(i, length(i) + 700) + " grown";
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace packtest
