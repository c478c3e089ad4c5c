// The many-writers workload, shared by the stress test and the stress benchmark: worker
// processes append through the database layer in shared mode and revise some of their
// own records at once; afterwards every record and memo of the log is checked, by the
// engine and by an independent dBASE reader (python3-dbfread).
//
// Record of worker p, number i: FN01 "W<p>-<i>", FN14 the memo's length, the memo the
// text "W<p>-<i>|" repeated and cut to that length. Every fourth record is revised right
// after it was added (FN02 "rev", a memo of another length: in place or in new blocks).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/db_layer.h"
#include "db/log_entry.h"
#include "screen/screen_kit.h"
#include "screen/text_ops.h"

namespace stress {

inline std::string Tag(int p, int i) {
  std::string s = "W";
  s += std::to_string(p);
  s += '-';
  s += std::to_string(i);
  return s;
}

// Memo lengths: a spread from empty to 2 KB, a third of them on block edges.
inline std::size_t MemoLength(int p, int i, bool revised) {
  static const std::size_t edges[] = {0, 509, 510, 511, 512, 513, 1021, 1022, 1023, 1024};
  const int k = p * 7 + i * 13 + (revised ? 5 : 0);
  if (k % 3 == 0) return edges[std::size_t(k / 3) % (sizeof edges / sizeof edges[0])];
  return std::size_t(k * 37 % 2100);
}

inline std::string MemoFor(const std::string& tag, std::size_t length) {
  std::string s;
  while (s.size() < length) s += tag + "|";
  s.resize(length);
  return s;
}

inline bool Revised(int i) { return i % 4 == 3; }

// One user of the layer on a test screen.
struct User {
  door::DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  User(const std::string& dir, bool shared) {
    db.DataFileName = dir + "/VRN5.DBF";
    db.MemoFileName = dir + "/VRN5.DBT";
    db.SharedMode = shared;
    door::ReserveMemoText(db);
  }
  void SetMemo(const std::string& text) {
    std::fill(db.MemoText.begin(), db.MemoText.end(), 0);
    std::memcpy(db.MemoText.data(), text.data(), text.size());
    db.MemoText[text.size()] = 0x1A;
  }
  // Adds record i of worker p; the layer's code.
  std::int16_t Add(int p, int i) {
    const std::string tag = Tag(p, i);
    const std::size_t len = MemoLength(p, i, false);
    db.LogEntry.Clear();
    db.LogEntry.Set(door::FN01, tag);
    db.LogEntry.Set(door::FN14, std::to_string(len));
    db.LogEntry.Set(door::STARTDATE, "12/21/26");
    if (std::int16_t c = door::PutEntryToBuffer(db, kit); c != 0) return c;
    SetMemo(MemoFor(tag, len));
    return door::AppendEntry(db, kit);
  }
  // Revises record CurrentRecNo (just added as record i of worker p); the layer's code,
  // or -2 when the record read is not the one added.
  std::int16_t Revise(int p, int i) {
    const std::string tag = Tag(p, i);
    if (std::int16_t c = door::ReadRecord(db, kit); c != 0) return c;
    if (vor::TrimRight(db.LogEntry[door::FN01]) != tag) return -2;
    const std::size_t oldLen = MemoLength(p, i, false), len = MemoLength(p, i, true);
    db.LogEntry.Set(door::FN02, "rev");
    db.LogEntry.Set(door::FN14, std::to_string(len));
    db.MemoRef = db.LogEntry[door::MEMOFLD];
    db.MemoChanged = len / 512 > oldLen / 512;  // the entry screen's block rule
    if (std::int16_t c = door::PutEntryToBuffer(db, kit); c != 0) return c;
    SetMemo(MemoFor(tag, len));
    const std::int16_t c = door::SaveEntry(db, kit);
    return c != 0 ? c : db.RecordUnchanged ? 0 : -3;
  }
};

// One worker process's share; the number of operations that failed.
inline int RunWorker(const std::string& dir, int p, int appends) {
  User u(dir, true);
  if (door::OpenDatabase(u.db, u.kit) != 0) return appends;
  int failures = 0;
  for (int i = 0; i < appends; ++i) {
    if (u.Add(p, i) != 0) {
      ++failures;
      continue;
    }
    if (Revised(i) && u.Revise(p, i) != 0) ++failures;
  }
  door::CloseDatabase(u.db, u.kit);
  return failures;
}

// Starts workers processes (each appends times), waits for all, and gives the number of
// failed operations (a worker that did not end normally counts all its operations).
inline int RunWorkers(const std::string& dir, int workers, int appends) {
  std::vector<pid_t> pids;
  for (int p = 0; p < workers; ++p) {
    const pid_t pid = fork();
    if (pid == 0) _exit(RunWorker(dir, p, appends) == 0 ? 0 : 1);
    pids.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : pids) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed += appends;
  }
  return failed;
}

// The log holds exactly the workers' records, each once, untorn, with its own memo:
// "" or the first problem found.
inline std::string CheckLog(const std::string& dir, int workers, int appends) {
  User u(dir, false);
  if (door::OpenDatabase(u.db, u.kit) != 0) return "the log does not open";
  const int count = u.db.Table->RecCount;
  if (count != workers * appends)
    return "count " + std::to_string(count) + ", expected " + std::to_string(workers * appends);
  std::set<std::string> tags, refs;
  for (int n = 1; n <= count; ++n) {
    u.db.CurrentRecNo = n;
    if (door::ReadRecord(u.db, u.kit) != 0 || u.db.RecordStatus != 0)
      return "record " + std::to_string(n) + " unreadable";
    const std::string tag = vor::TrimRight(u.db.LogEntry[door::FN01]);
    int p = -1, i = -1;
    if (std::sscanf(tag.c_str(), "W%d-%d", &p, &i) != 2 || !tags.insert(tag).second)
      return "record " + std::to_string(n) + " torn or twice: '" + tag + "'";
    const bool revised = vor::TrimRight(u.db.LogEntry[door::FN02]) == "rev";
    if (revised != Revised(i)) return tag + (revised ? " revised" : " not revised");
    const std::size_t len = MemoLength(p, i, revised);
    if (vor::TrimRight(u.db.LogEntry[door::FN14]) != std::to_string(len)) return tag + " FN14 torn";
    if (!refs.insert(u.db.LogEntry[door::MEMOFLD]).second) return tag + " shares its memo";
    u.db.MemoRef = u.db.LogEntry[door::MEMOFLD];
    if (door::ReadMemo(u.db, u.kit) != 0) return tag + " memo unreadable";
    std::size_t end = 0;
    while (end < u.db.MemoText.size() && u.db.MemoText[end] != 0x1A && u.db.MemoText[end] != 0) ++end;
    if (std::string(u.db.MemoText.begin(), u.db.MemoText.begin() + long(end)) != MemoFor(tag, len))
      return tag + " memo is not its own";
  }
  door::CloseDatabase(u.db, u.kit);
  return "";
}

// The same check through python3-dbfread (and, where installed, python3-dbf, which reads
// memos to the double end mark): "" or the reader's complaint.
inline std::string PeerCheck(const std::string& python, const std::string& dir) {
  const std::string script =
      "import sys\n"
      "import dbfread\n"
      "def want(r):\n"
      "    tag = r['FN01'].strip(); n = int(r['FN14'].strip())\n"
      "    return ((tag + '|') * (n // (len(tag) + 1) + 1))[:n]\n"
      "rows = list(dbfread.DBF(sys.argv[1] + '/VRN5.DBF', encoding='cp437'))\n"
      "bad = [r['FN01'] for r in rows if (r['MEMOFLD'] or '') != want(r)]\n"
      "try:\n"
      "    import dbf\n"
      "    t = dbf.Table(sys.argv[1] + '/VRN5.DBF', codepage='cp437'); t.open()\n"
      "    bad += ['dbf:' + r.fn01 for r in t if (r.memofld or '') != want({'FN01': r.fn01, 'FN14': r.fn14})]\n"
      "    t.close()\n"
      "except ImportError:\n"
      "    pass\n"
      "print(len(rows), len(bad), ' '.join(bad[:3]))\n";
  const std::string path = dir + "/peer_check.py";
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  FILE* pipe = popen((python + " " + path + " " + dir + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "cannot start " + python;
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  int rows = -1, bad = -1;
  if (std::sscanf(out.c_str(), "%d %d", &rows, &bad) != 2 || bad != 0) return "peer: " + out;
  return "";
}

inline int PeerRows(const std::string& python, const std::string& dir) {
  FILE* pipe = popen((python + " -c \"import dbfread,sys; print(len(list(dbfread.DBF(sys.argv[1], "
                      "encoding='cp437'))))\" " + dir + "/VRN5.DBF 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[256] = {};
  const bool got = std::fgets(buf, sizeof buf, pipe) != nullptr;
  pclose(pipe);
  int rows = -1;
  return got && std::sscanf(buf, "%d", &rows) == 1 ? rows : -1;
}

}  // namespace stress
