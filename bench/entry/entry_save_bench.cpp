// The save path of one added record on a 100,000-record log: the entry screen from
// Ctrl-Enter on (stop time, record image, the memo and the record appended under the
// locks, sync, close and reopen of both files), driven with scripted keys on the test
// screen, so only the files take real time.
//
// Figures, each beside its baseline measured in the same run:
//   single user    saves/s of whole entry-screen visits, beside the bare engine append
//                  of the same memo and record with the same two syncs
//   shared mode    saves/s of four processes adding at once, beside one process alone
//                  in shared mode
// Afterwards every record is checked: the count, and each added record's memo.
//
//   entry_save_bench [directory] [saves per process]   (default: a fresh temp dir, 200)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/common/bench_log.h"
#include "db/db_layer.h"
#include "vorlan/entry_screen.h"
#include "db/log_entry.h"
#include "vorlan/session.h"
#include "vorlan/timing_line.h"
#include "vorlan/user_key.h"
#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "screen/screen.h"

namespace {

constexpr int kLogRecords = 100000;
using benchlog::Clock;
using benchlog::Seconds;

[[noreturn]] void Fail(const std::string& why) { benchlog::Fail("entry_save_bench", why); }

// prefix followed by the numbers, each behind a '-' but the first (built by appending:
// GCC 12 warns falsely about "literal" + std::string chains at -O2).
std::string Named(const char* prefix, long n, long m = -1) {
  std::string s = prefix;
  s += std::to_string(n);
  if (m >= 0) {
    s += '-';
    s += std::to_string(m);
  }
  return s;
}

// The big log, written straight to the files: 100,000 records, each with a memo of its
// own in one block.
void WriteBigLog(const std::string& dir) {
  benchlog::RawLog log;
  log.Records = kLogRecords;
  log.Value = [](int n, int f) -> std::string {
    switch (f) {
      case door::FN01: return Named("seed ", n);
      case door::STARTDATE: case door::STOPDATE: return "01/01/91";
      case door::STARTTIME: case door::STOPTIME: return "09:00";
      case door::ELAPSETIME: return "00:00";
      default: return "";
    }
  };
  log.Memo = [](int n) { return Named("memo of record ", n); };
  benchlog::WriteRawLog("entry_save_bench", dir, log);
}

std::string MemoText(const std::string& tag) {
  return tag + " memo line one\r\n" + tag + " memo line two, a little longer than the first";
}

// One user of vorlan on the test screen, the log open as start-up leaves it.
struct User {
  door::Session s;
  door::DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();

  User(const std::string& dir, bool shared, const std::string& digest) {
    for (int i = 0; i < 16; ++i) s.FieldLabels[i] = Named("Label", i + 1);
    s.FieldDefaults = {"General", "Open"};
    s.UserName = "bench";
    s.UserKeyDigest = digest;
    s.SharedMode = db.SharedMode = shared;
    db.DataFileName = dir + "/VRN5.DBF";
    db.MemoFileName = dir + "/VRN5.DBT";
    if (!door::ReserveMemoText(db)) Fail("no memory");
    door::SyncTickCounter(s, kit);
    door::InstallWaitKey(s, db, kit);
    vor::AddLineEditCommand(kit, 24, vor::KeyCtrlEnter);
    vor::AddLineEditCommand(kit, 26, vor::KeyCtrlP);
    if (door::OpenDatabase(db, kit) != 0) Fail("cannot open the log");
    s.CurrentDate = vor::Today(kit);
  }
  ~User() { door::CloseDatabase(db, kit); }

  // One record through the screen: FN01, the memo in the pad, Ctrl-Enter there.
  void Add(const std::string& tag) {
    vor::PushKeys(kit, {vor::KeyCtrlY});
    vor::PushText(kit, tag);
    vor::PushKeys(kit, {vor::KeyCtrlP});
    vor::PushText(kit, tag + " memo line one");
    vor::PushKeys(kit, {vor::KeyEnter});
    vor::PushText(kit, tag + " memo line two, a little longer than the first");
    vor::PushKeys(kit, {vor::KeyCtrlEnter});
    door::RecordEntryScreen(s, db, kit);
    if (db.DbError != 0) Fail(Named("save failed with code ", db.DbError));
  }
};

// The baseline: the same memo and record appended straight through the engine, with
// the same two syncs, no locks, no screen, no close and reopen.
double BareEngineSaves(const std::string& dir, int saves) {
  engine::TablePtr table;
  engine::MemoPtr memo;
  if (engine::OpenTable(dir + "/VRN5.DBF", 1, table) != 0 ||
      engine::OpenMemoFile(dir + "/VRN5.DBT", 1, memo) != 0)
    Fail("cannot open the log for the baseline");
  std::vector<uint8_t> record(door::kLogRecordLength, ' ');
  std::memcpy(record.data() + 1, "baseline", 8);
  std::vector<uint8_t> text(8192, 0);
  const std::string m = MemoText("baseline");
  std::memcpy(text.data(), m.data(), m.size());
  const auto start = Clock::now();
  for (int i = 0; i < saves; ++i) {
    std::string ref;
    if (engine::AppendMemo(memo.get(), text, ref) != 0 || engine::SyncMemoFile(memo.get()) != 0 ||
        engine::AddRecord(table.get(), engine::AppendMark, record) != 0 ||
        engine::SyncTable(table.get()) != 0)
      Fail("baseline append failed");
  }
  const double secs = Seconds(start);
  engine::CloseMemoFile(memo);
  engine::CloseTable(table);
  return saves / secs;
}

double ScreenSaves(const std::string& dir, int saves, bool shared, const std::string& digest,
                   const std::string& prefix) {
  User u(dir, shared, digest);
  const auto start = Clock::now();
  for (int i = 0; i < saves; ++i) u.Add(Named(prefix.c_str(), i));
  return saves / Seconds(start);
}

// Several processes adding at once; saves per second over all of them.
double ConcurrentSaves(const std::string& dir, int processes, int saves,
                       const std::string& digest) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) Fail("pipe");
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
      User u(dir, true, digest);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
      for (int i = 0; i < saves; ++i) u.Add(Named("c", p, i));
      _exit(0);
    }
    children.push_back(pid);
  }
  char byte;
  for (int p = 0; p < processes; ++p)
    if (read(ready[0], &byte, 1) != 1) Fail("child did not start");
  const auto start = Clock::now();
  const std::string goes(size_t(processes), 'g');
  if (write(go[1], goes.data(), goes.size()) != ssize_t(goes.size())) Fail("go");
  for (pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      Fail("a child failed");
  }
  const double secs = Seconds(start);
  close(ready[0]); close(ready[1]); close(go[0]); close(go[1]);
  return processes * saves / secs;
}

// Every record is there: the count, and each record added by the screen with its memo.
void CheckEveryRecord(const std::string& dir, int expectedCount,
                      const std::vector<std::string>& expectedTags) {
  engine::TablePtr table;
  engine::MemoPtr memo;
  if (engine::OpenTable(dir + "/VRN5.DBF", 0, table) != 0 ||
      engine::OpenMemoFile(dir + "/VRN5.DBT", 0, memo) != 0)
    Fail("cannot reopen the log to check it");
  if (table->RecCount != expectedCount)
    Fail(Named("record count ", table->RecCount) + Named(", expected ", expectedCount));
  std::map<std::string, int> seen;
  std::vector<uint8_t> rec(door::kLogRecordLength), text(8192);
  for (int n = kLogRecords + 1; n <= table->RecCount; ++n) {
    int16_t status = 0;
    if (engine::GetRecord(table.get(), n, rec, status) != 0 || status != 0)
      Fail(Named("record ", n) + " unreadable");
    std::string fn01(reinterpret_cast<char*>(rec.data()) + 1, 22);
    fn01.erase(fn01.find_last_not_of(' ') + 1);
    if (fn01 == "baseline") continue;
    const std::string ref(reinterpret_cast<char*>(rec.data()) + door::kLogRecordLength - 10, 10);
    if (engine::GetMemo(memo.get(), text, ref) != 0) Fail("memo of " + fn01 + " unreadable");
    size_t end = 0;
    while (end < text.size() && text[end] != 0x1A && text[end] != 0) ++end;
    const std::string got(reinterpret_cast<char*>(text.data()), end);
    if (got != MemoText(fn01)) Fail("memo of " + fn01 + " damaged");
    ++seen[fn01];
  }
  for (const std::string& tag : expectedTags)
    if (seen[tag] != 1) Fail(tag + Named(" arrived ", seen[tag]) + " times");
  engine::CloseMemoFile(memo);
  engine::CloseTable(table);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool own = false;
  if (argc > 1 && argv[1][0] != '\0') {
    dir = argv[1];
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) Fail("mkdtemp");
    dir = tmpl;
    own = true;
  }
  const int saves = argc > 2 ? std::atoi(argv[2]) : 200;
  const int each = std::max(saves / 2, 1);

  auto t = Clock::now();
  WriteBigLog(dir);
  std::printf("log of %d records written in %.1f s (%s)\n", kLogRecords, Seconds(t), dir.c_str());
  const std::string digest = door::UserKeyDigest("bench user key");

  std::vector<std::string> tags;
  const double bare = BareEngineSaves(dir, saves);
  const double single = ScreenSaves(dir, saves, false, digest, "s");
  for (int i = 0; i < saves; ++i) tags.push_back(Named("s", i));
  std::printf("single user : %8.1f saves/s   baseline bare engine append + 2 syncs: %8.1f saves/s\n",
              single, bare);

  const double alone = ScreenSaves(dir, each, true, digest, "a");
  for (int i = 0; i < each; ++i) tags.push_back(Named("a", i));
  const double four = ConcurrentSaves(dir, 4, each, digest);
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < each; ++i) tags.push_back(Named("c", p, i));
  std::printf("shared mode : %8.1f saves/s with 4 processes   baseline 1 process shared: %8.1f saves/s\n",
              four, alone);

  CheckEveryRecord(dir, kLogRecords + saves + saves + each + 4 * each, tags);
  std::printf("every record arrived: %d added, memos intact\n", saves + each + 4 * each);
  if (own) std::filesystem::remove_all(dir);
  return 0;
}
