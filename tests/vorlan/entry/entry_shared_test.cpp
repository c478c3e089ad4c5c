// The entry screen when things go wrong or happen at once: the terminal going away while
// editing and during a save, a failed append, and two processes adding to one log in
// shared mode at the same moment.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <set>

#include "engine/file_faults.h"
#include "engine/file_seam.h"
#include "entry_fixture.h"

using namespace door;
using entrytest::EntryRig;

TEST(EntryHangup, TerminalGoneWhileEditingSavesNothingAndClosesTheRecord) {
  EntryRig rig;
  int hookCalls = 0;
  rig.Kit.KeyReaderHook = [&] {
    ++hookCalls;
    return door::WaitKey(rig.S, rig.Db, rig.Kit);
  };
  const std::string dbf = rig.Dbf(), dbt = rig.Dbt();
  rig.Type("typed but never saved");
  rig.Keys({vor::KeyEnter, vor::KeyCtrlP});
  rig.Type("memo text");
  // The script ends here: the next key read finds the terminal gone.
  EXPECT_THROW(rig.Run(), vor::TerminalGone);
  EXPECT_EQ(rig.Dbf(), dbf);
  EXPECT_EQ(rig.Dbt(), dbt);
  EXPECT_FALSE(rig.S.RecordOpen);
  EXPECT_EQ(rig.S.StartTime, -1);
  // The program's own key reader is still the one in use.
  rig.Kit.terminalGone = false;
  rig.Keys({vor::KeyEnter});
  const int before = hookCalls;
  rig.Kit.KeyReaderHook();
  EXPECT_EQ(hookCalls, before + 1);
}

TEST(EntryHangup, SaveUnderWayWhenTheTerminalGoesFinishes) {
  EntryRig rig;
  rig.Type("keep me");
  rig.Keys({vor::KeyCtrlP});
  rig.Type("the memo");
  rig.Keys({vor::KeyCtrlEnter});
  // The hang-up arrives with the first write of the save.
  engine::FileSeam seam = engine::RealFileSeam();
  auto write = seam.PWrite;
  bool hungUp = false;
  seam.PWrite = [&](int fd, const void* b, size_t n, off_t off) {
    if (!hungUp) {
      hungUp = true;
      rig.Kit.terminalGone = true;
      rig.Kit.goneReason = "SIGHUP";
    }
    return write(fd, b, n, off);
  };
  {
    engine::ScopedFileSeam scoped(seam);
    EXPECT_NO_THROW(rig.Run());
  }
  EXPECT_TRUE(hungUp);
  ASSERT_EQ(rig.RecordCount(), 1u);
  EXPECT_EQ(rig.Record(1)[FN01], "Generalkeep me");
  EXPECT_EQ(rig.Memo(1), "the memo");
  const std::string dbf = rig.Dbf();
  EXPECT_EQ(dbf.substr(dbf.size() - 5), std::string(5, '\x1A'));
}

TEST(EntryFailure, FailedMemoWriteShowsTheBoxAndNoNotice) {
  EntryRig rig;
  rig.WatchNotices();
  rig.Keys({vor::KeyCtrlEnter});
  engine::FaultPlan plan;
  plan.FailAt[engine::FaultPlan::Write] = 1;
  {
    engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
    rig.Run();
  }
  EXPECT_TRUE(rig.WasShown("Values Not Appended to DBT!"));
  EXPECT_FALSE(rig.WasShown("Record Added"));
  EXPECT_EQ(rig.RecordCount(), 0u);
  EXPECT_FALSE(rig.S.RecordOpen);
  EXPECT_EQ(rig.S.StartTime, -1);
}

namespace {

constexpr int kRecordsEach = 12;

std::string Tag(int proc, int rec) {
  return "p" + std::to_string(proc) + "r" + std::to_string(rec);
}

// Six memo lines of 50 characters: 310 bytes, so a lost lock would show as overlap.
std::vector<std::string> MemoLines(int proc, int rec) {
  std::vector<std::string> lines;
  for (int l = 0; l < 6; ++l) {
    std::string line = Tag(proc, rec) + " line " + std::to_string(l) + " ";
    line += std::string(50 - line.size(), char('a' + (proc * 7 + rec + l) % 26));
    lines.push_back(line);
  }
  return lines;
}

// One process: waits for the start signal, then adds its records one after the other.
[[noreturn]] void AddRecordsInChild(const std::string& dir, int proc, int ready, int go) {
  int code = 0;
  try {
    EntryRig rig({.LogDirectory = dir, .Shared = true});
    char byte = 'r';
    if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) _exit(3);
    for (int rec = 0; rec < kRecordsEach; ++rec) {
      rig.Keys({vor::KeyCtrlY});
      rig.Type(Tag(proc, rec));
      rig.Keys({vor::KeyCtrlP});
      const auto lines = MemoLines(proc, rec);
      for (size_t l = 0; l < lines.size(); ++l) {
        if (l) rig.Keys({vor::KeyEnter});
        rig.Type(lines[l]);
      }
      rig.Keys({vor::KeyCtrlEnter});
      rig.Run();
      if (rig.Db.DbError != 0) code = 4;
    }
  } catch (...) {
    code = 5;
  }
  _exit(code);
}

}  // namespace

TEST(EntryShared, TwoProcessesAddingAtOnceLoseNothing) {
  entrytest::TempDir dir;
  std::string why;
  ASSERT_EQ(tools::CreateEmptyLog(dir.Path.string(), why), 0) << why;
  (void)entrytest::KeyDigest();  // made once, before the processes split

  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int proc = 0; proc < 2; ++proc) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) AddRecordsInChild(dir.Path.string(), proc, ready[1], go[0]);
    children.push_back(pid);
  }
  char byte;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(write(go[1], "gg", 2), 2);  // both start at the same moment
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  EntryRig reader({.LogDirectory = dir.Path.string()});
  ASSERT_EQ(reader.RecordCount(), 2u * kRecordsEach);
  std::map<std::string, std::string> memos;
  std::set<uint32_t> blocks;
  for (uint32_t n = 1; n <= 2 * kRecordsEach; ++n) {
    const auto r = reader.Record(n);
    EXPECT_EQ(r.Flag, ' ');
    memos[r[FN01]] = reader.Memo(n);
    EXPECT_TRUE(blocks.insert(std::stoul(r[MEMOFLD])).second) << "two records share a memo";
  }
  for (int proc = 0; proc < 2; ++proc)
    for (int rec = 0; rec < kRecordsEach; ++rec) {
      SCOPED_TRACE(Tag(proc, rec));
      ASSERT_TRUE(memos.count(Tag(proc, rec)));
      EXPECT_EQ(memos[Tag(proc, rec)], entrytest::CrLf(MemoLines(proc, rec)));
    }
  // Every memo took one block: the next free block is right behind the last.
  EXPECT_EQ(reader.NextBlock(), 1u + 2 * kRecordsEach);
  const std::string dbf = reader.Dbf();
  EXPECT_EQ(dbf.size(), entrytest::Le16At(dbf, 8) + 2u * kRecordsEach * 431 + 5);
}
