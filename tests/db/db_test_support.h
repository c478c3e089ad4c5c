// What the database layer tests share: a padded field text, a record of the file calls
// the layer makes, record offsets of the empty log, a log of two records, the log's
// contents as the engine reads it afresh, and a run of another program (vorpack,
// vorcheck) on the log.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "db/db_layer.h"
#include "engine/file_seam.h"
#include "screen/text_ops.h"
#include "tests/vorlan/door_fixture.h"

namespace dbtest {

using door::kLogRecordLength;
using doortest::LayerFixture;
using doortest::TempDir;

inline std::string Padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// What the file seam saw: one line per lock, unlock, record write, read or sync, naming
// the file by its extension.
struct SeamLog {
  std::vector<std::string> Events;
  static std::string Which(int fd) {
    char link[64], target[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    const std::string path = n > 0 ? std::string(target, size_t(n)) : "?";
    return path.ends_with(".DBT") ? "DBT" : path.ends_with(".DBF") ? "DBF" : "other";
  }
  engine::FileSeam Seam() {
    engine::FileSeam base = engine::RealFileSeam();
    engine::FileSeam s = base;
    s.Lock = [this, base](int fd, int cmd, struct flock* l) {
      Events.push_back(Which(fd) + (l->l_type == F_UNLCK ? " unlock" : " lock"));
      return base.Lock(fd, cmd, l);
    };
    s.PWrite = [this, base](int fd, const void* b, size_t n, off_t off) {
      Events.push_back(Which(fd) + " write " + std::to_string(off));
      return base.PWrite(fd, b, n, off);
    };
    s.PRead = [this, base](int fd, void* b, size_t n, off_t off) {
      Events.push_back(Which(fd) + " read " + std::to_string(off));
      return base.PRead(fd, b, n, off);
    };
    s.DataSync = [this, base](int fd) {
      Events.push_back(Which(fd) + " sync");
      return base.DataSync(fd);
    };
    return s;
  }
  int Find(const std::string& e, int from = 0) const {
    for (size_t i = size_t(from); i < Events.size(); ++i)
      if (Events[i] == e) return int(i);
    return -1;
  }
  int Count(const std::string& prefix) const {
    return int(std::count_if(Events.begin(), Events.end(),
                             [&](const std::string& e) { return e.starts_with(prefix); }));
  }
};


// Offset of record n in a file made by the empty-log tool (23 descriptors).
inline constexpr int kHeaderLength = 32 + 23 * 32 + 1;  // header, descriptors, terminator
inline std::string RecordOffset(int n) { return std::to_string(kHeaderLength + (n - 1) * kLogRecordLength); }


// A log of two records, each with its memo, for the fault and replacement tests.
inline void TwoRecords(LayerFixture& f) {
  ASSERT_EQ(door::OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("first", "memo one"), 0);
  ASSERT_EQ(f.Append("second", "memo two"), 0);
}

// The log as the engine reads it afresh: FN01 and memo of every record, "*" for a
// deleted one.
inline std::vector<std::string> Contents(const TempDir& dir) {
  LayerFixture c(dir, false);
  std::vector<std::string> out;
  if (door::OpenDatabase(c.db, c.kit) != 0) return {"cannot open"};
  for (int n = 1; n <= c.db.Table->RecCount; ++n) {
    if (c.Read(n) != 0) {
      out.push_back("unreadable");
      continue;
    }
    c.db.MemoRef = c.db.LogEntry[door::MEMOFLD];
    door::ReadMemo(c.db, c.kit);
    // A deleted record is not taken into LogEntry: only its mark counts.
    out.push_back(c.db.RecordStatus == 1
                      ? std::string("*")
                      : vor::TrimRight(c.db.LogEntry[door::FN01]) + "/" + c.Memo());
  }
  door::CloseDatabase(c.db, c.kit);
  return out;
}

struct ProgramRun {
  int Exit = -1;
  std::string Output;
};

// program (with args) run in dir, without a terminal; standard error with the output.
inline ProgramRun RunIn(const TempDir& dir, const std::string& program) {
  const std::string cmd =
      "cd '" + dir.Path.string() + "' && TERM=dumb " + program + " </dev/null 2>&1";
  ProgramRun r;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.Output.append(buf, n);
  const int status = pclose(pipe);
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace dbtest
