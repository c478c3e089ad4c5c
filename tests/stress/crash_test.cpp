// Appenders killed in the middle of their work: at random moments (SIGKILL), and at every
// write and sync of one append (the process ends right before or right after the call).
// After each kill the log opens in the engine and in python3-dbfread, holds every record
// whose append had reported success (each once, untorn, with its own memo), and takes new
// appends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "engine/file_seam.h"
#include "tests/common/test_files.h"
#include "tests/stress/stress_workload.h"
#include "db/new_log.h"

namespace {

// Where a child ends itself: the at-th call of one kind (write or sync), before or after
// the call is made. at 0: no crash point (the child is killed from outside).
struct CrashPoint {
  bool sync = false;
  int at = 0;
  bool after = false;
};

// A child appending record after record as worker `round`; each tag whose append reported
// success is written to the pipe. With a crash point it appends two records, then ends
// itself inside the third append.
pid_t StartAppender(const std::string& dir, int round, CrashPoint crash, int& readEnd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(fds[1]);
    readEnd = fds[0];
    return pid;
  }
  close(fds[0]);
  stress::User u(dir, true);
  if (door::OpenDatabase(u.db, u.kit) != 0) _exit(2);
  auto report = [&](int i) {
    const std::string line = stress::Tag(round, i) + "\n";
    if (write(fds[1], line.data(), line.size()) != ssize_t(line.size())) _exit(4);
  };
  int i = 0;
  if (crash.at > 0) {
    for (; i < 2; ++i) {
      if (u.Add(round, i) != 0) _exit(3);
      report(i);
    }
    engine::FileSeam base = engine::RealFileSeam();
    engine::FileSeam s = base;
    int calls = 0;
    auto hit = [&calls, crash] { return ++calls == crash.at; };
    if (crash.sync) {
      s.DataSync = [=, &hit](int fd) {
        const bool now = hit();
        if (now && !crash.after) _exit(137);
        const int r = base.DataSync(fd);
        if (now) _exit(137);
        return r;
      };
    } else {
      s.PWrite = [=, &hit](int fd, const void* b, size_t n, off_t off) {
        const bool now = hit();
        if (now && !crash.after) _exit(137);
        const ssize_t r = base.PWrite(fd, b, n, off);
        if (now) _exit(137);
        return r;
      };
    }
    engine::ScopedFileSeam seam(s);
    if (u.Add(round, i) == 0) report(i);
    _exit(0);  // the crash point lay beyond this append
  }
  for (;; ++i) {
    if (u.Add(round, i) != 0) _exit(3);
    report(i);
  }
}

std::set<std::string> ReadReported(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, size_t(n));
  close(fd);
  std::set<std::string> tags;
  for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
    tags.insert(all.substr(at, nl - at));
  return tags;
}

// Every record of the log is whole, once, with its own memo, and every reported tag is
// among them: "" or the first problem.
std::string Verify(const std::string& dir, const std::set<std::string>& reported) {
  stress::User u(dir, false);
  if (door::OpenDatabase(u.db, u.kit) != 0) return "the log does not open";
  std::set<std::string> present;
  for (int n = 1; n <= u.db.Table->RecCount; ++n) {
    u.db.CurrentRecNo = n;
    if (door::ReadRecord(u.db, u.kit) != 0 || u.db.RecordStatus != 0)
      return "record " + std::to_string(n) + " unreadable";
    const std::string tag = vor::TrimRight(u.db.LogEntry[door::FN01]);
    int p = -1, i = -1;
    if (std::sscanf(tag.c_str(), "W%d-%d", &p, &i) != 2 || !present.insert(tag).second)
      return "record " + std::to_string(n) + " torn or twice: '" + tag + "'";
    const std::size_t len = stress::MemoLength(p, i, false);
    u.db.MemoRef = u.db.LogEntry[door::MEMOFLD];
    if (door::ReadMemo(u.db, u.kit) != 0) return tag + ": memo unreadable";
    std::size_t end = 0;
    while (u.db.MemoText[end] != 0x1A && u.db.MemoText[end] != 0) ++end;
    if (std::string(u.db.MemoText.begin(), u.db.MemoText.begin() + long(end)) !=
        stress::MemoFor(tag, len))
      return tag + ": memo is not its own";
  }
  const int count = u.db.Table->RecCount;
  door::CloseDatabase(u.db, u.kit);
  for (const std::string& tag : reported)
    if (!present.count(tag)) return tag + " was reported added but is not in the log";
  // python3-dbfread reads to the end mark, not by the count: a record written just before
  // the kill, whose count never was, shows there too (the next append writes over it).
  if (const int rows = stress::PeerRows(VOR_PYTHON, dir); rows != count && rows != count + 1)
    return "python3-dbfread reads " + std::to_string(rows) + " rows, the engine " +
           std::to_string(count);
  return "";
}

// After a kill: the checks, and a new append through the layer that lands.
void CheckAfterKill(const std::string& dir, std::set<std::string>& reported, int round,
                    const std::string& what) {
  ASSERT_EQ(Verify(dir, reported), "") << what;
  stress::User u(dir, true);
  ASSERT_EQ(door::OpenDatabase(u.db, u.kit), 0) << what;
  ASSERT_EQ(u.Add(1000 + round, 0), 0) << what << ": the log takes no new append";
  door::CloseDatabase(u.db, u.kit);
  reported.insert(stress::Tag(1000 + round, 0));
  ASSERT_EQ(Verify(dir, reported), "") << what;
}

TEST(Crash, AppendersKilledAtRandomMomentsLoseNothingReported) {
  testfiles::TempDir dir;
  std::string why;
  ASSERT_EQ(tools::CreateEmptyLog(dir.Path.string(), why), 0) << why;
  std::mt19937 random(20261221);
  std::set<std::string> reported;
  for (int round = 0; round < 8; ++round) {
    int readEnd = -1;
    const pid_t pid = StartAppender(dir.Path.string(), round, {}, readEnd);
    ASSERT_GT(pid, 0);
    const int ms = std::uniform_int_distribution<int>(3, 60)(random);
    usleep(useconds_t(ms) * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the appender ended by itself: " << status;
    const std::set<std::string> tags = ReadReported(readEnd);
    reported.insert(tags.begin(), tags.end());
    CheckAfterKill(dir.Path.string(), reported, round,
                   "kill after " + std::to_string(ms) + " ms in round " + std::to_string(round));
  }
}

TEST(Crash, AnAppendEndedAtEveryWriteAndSyncLeavesAGoodLog) {
  std::vector<CrashPoint> points;
  for (bool after : {false, true}) {
    for (int at = 1; at <= 4; ++at) points.push_back({false, at, after});  // memo, its header, record, header
    for (int at = 1; at <= 2; ++at) points.push_back({true, at, after});   // the two syncs
  }
  int round = 0;
  for (const CrashPoint& c : points) {
    for (std::size_t length : {std::size_t(5), std::size_t(1310)}) {
      testfiles::TempDir dir;
      std::string why;
      ASSERT_EQ(tools::CreateEmptyLog(dir.Path.string(), why), 0) << why;
      // Worker numbers whose third record has a memo of the length wanted.
      int p = 0;
      while (stress::MemoLength(p, 2, false) < length || (length < 512) != (stress::MemoLength(p, 2, false) < 512)) ++p;
      int readEnd = -1;
      const pid_t pid = StartAppender(dir.Path.string(), p, c, readEnd);
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      const std::string what = std::string(c.sync ? "sync " : "write ") + std::to_string(c.at) +
                               (c.after ? " after" : " before") + ", memo of " +
                               std::to_string(stress::MemoLength(p, 2, false));
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << what << ": " << status;
      std::set<std::string> reported = ReadReported(readEnd);
      EXPECT_EQ(reported.size(), 2u) << what;
      CheckAfterKill(dir.Path.string(), reported, ++round, what);
    }
  }
}

}  // namespace
