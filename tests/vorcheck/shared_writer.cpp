// One of several writers appending to one shared log, the way vorlan appends: the
// program database layer in shared mode (memo lock, table lock, re-read of both headers,
// memo, record, sync, unlock, close and reopen).
//   check_shared_writer DIRECTORY WRITER COUNT
// appends COUNT records whose FN01 is "writer WRITER", FN08 the record's number 1..COUNT,
// and whose memo is "writer WRITER record N". Exit code 0 when every append succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/db_layer.h"
#include "db/log_entry.h"
#include "screen/screen_kit.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: check_shared_writer directory writer count\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const std::string writer = argv[2];
  const int count = std::atoi(argv[3]);
  vor::ScreenKit kit = vor::MakeTestScreen();
  door::DbLayer db;
  db.DataFileName = dir + "VRN5.DBF";
  db.MemoFileName = dir + "VRN5.DBT";
  db.SharedMode = true;
  if (!door::ReserveMemoText(db)) return 1;
  if (door::OpenDatabase(db, kit) != 0) {
    std::fprintf(stderr, "writer %s: open failed: %d\n", writer.c_str(), db.DbError);
    return 1;
  }
  int failed = 0;
  for (int n = 1; n <= count; ++n) {
    db.LogEntry.Clear();
    db.LogEntry.Set(door::FN01, "writer " + writer);
    db.LogEntry.Set(door::FN08, std::to_string(n));
    db.LogEntry.Set(door::STARTDATE, "12/21/26");
    const std::string memo = "writer " + writer + " record " + std::to_string(n);
    std::fill(db.MemoText.begin(), db.MemoText.end(), 0);
    std::copy(memo.begin(), memo.end(), db.MemoText.begin());
    db.MemoText[memo.size()] = 0x1A;
    if (door::PutEntryToBuffer(db, kit) != 0 || door::AppendEntry(db, kit) != 0) {
      std::fprintf(stderr, "writer %s: append %d failed: %d\n", writer.c_str(), n, db.DbError);
      ++failed;
      if (db.Table == nullptr || db.Memo == nullptr) break;  // the reopen failed
    }
  }
  door::CloseDatabase(db, kit);
  return failed == 0 ? 0 : 1;
}
