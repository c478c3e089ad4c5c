// The files vorcheck makes beside a log: the copies of --repair (never wider than their
// file, never through a link, never partial under a copy's name) and the lock test's
// file (its own name, nothing of others' touched, every descriptor given back).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/file_faults.h"
#include "engine/file_seam.h"
#include "tests/vorcheck/check_fixture.h"
#include "vorcheck/log_check.h"

namespace {

using namespace checktest;
namespace fs = std::filesystem;

// Both files damaged so that a repair changes, and so copies, each of them.
void DamageBoth(const TempDir& t) {
  SetLe32(Dbf(t), 4, 12);
  SetLe32(Dbt(t), 0, 5);
}

std::set<std::string> Names(const TempDir& t) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(t.Path)) names.insert(e.path().filename().string());
  return names;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Private and group-shared logs, repaired under a loose and a tight umask: each copy
// has its file's mode and group (and, repaired by root, its owner too).
TEST(Copies, HaveTheModeGroupAndOwnerOfTheirFile) {
  const bool root = ::geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0660, 0644}) {
    for (mode_t mask : {022, 077}) {
      TempDir t;
      MakeLog(t);
      DamageBoth(t);
      for (const std::string& f : {Dbf(t), Dbt(t)}) {
        ASSERT_EQ(::chmod(f.c_str(), mode), 0);
        if (root) {
          ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);  // nobody, nogroup
        }
      }
      const mode_t old = ::umask(mask);
      std::string out;
      const int code = checker::RunCheck(t.Path.string(), true, out);
      ::umask(old);
      EXPECT_EQ(code, checker::ExitClean) << out;
      for (const char* name : {"VRN5.DBF", "VRN5.DBT"}) {
        const struct stat file = StatOf(t.File(name));
        const struct stat copy = StatOf(t.File(std::string(name) + ".before-repair"));
        EXPECT_EQ(copy.st_mode & 07777, file.st_mode & 07777)
            << name << " mode " << std::oct << mode << " umask " << mask;
        EXPECT_EQ(copy.st_gid, file.st_gid) << name;
        if (root) {
          EXPECT_EQ(copy.st_uid, file.st_uid) << name;
        }
      }
    }
  }
  if (!root) GTEST_SKIP() << "checked with this user's own files; as root, with another user's";
}

// A link (dangling, or to a file outside the folder) or a folder under a name the copies
// need: the repair says which name, changes nothing and ends 1; nothing outside is made
// or changed, and the log's files stay regular files.
TEST(Copies, RefuseNamesTakenByLinksOrOtherFiles) {
  enum class Plant { Dangling, LinkToOutside, Folder };
  const char* names[] = {"VRN5.DBF.before-repair", "VRN5.DBF.before-repair.tmp",
                         "VRN5.DBT.before-repair", "VRN5.DBT.before-repair.tmp",
                         "VRN5.DBF.before-repair.1"};
  for (const char* name : names) {
    for (Plant plant : {Plant::Dangling, Plant::LinkToOutside, Plant::Folder}) {
      TempDir t, outside;
      MakeLog(t);
      DamageBoth(t);
      if (std::string(name) == "VRN5.DBF.before-repair.1")
        WriteBytes(t.File("VRN5.DBF.before-repair"), "an earlier copy");
      const std::string target = outside.File("target");
      if (plant == Plant::LinkToOutside) WriteBytes(target, "outside");
      if (plant == Plant::Folder)
        fs::create_directory(t.File(name));
      else
        fs::create_symlink(target, t.File(name));
      const std::string data = ReadBytes(Dbf(t)), memo = ReadBytes(Dbt(t));
      const std::set<std::string> before = Names(t);

      std::string out;
      EXPECT_EQ(checker::RunCheck(t.Path.string(), true, out), checker::ExitProblems)
          << name << "\n" << out;
      const std::string why = plant == Plant::Folder ? " is not a regular file" : " is a symbolic link";
      EXPECT_NE(out.find(std::string(name) + why), std::string::npos) << out;
      EXPECT_EQ(out.find("repaired "), std::string::npos) << out;
      EXPECT_EQ(ReadBytes(Dbf(t)), data) << name;
      EXPECT_EQ(ReadBytes(Dbt(t)), memo) << name;
      EXPECT_EQ(Names(t), before) << name;
      EXPECT_TRUE(S_ISREG(StatOf(Dbf(t)).st_mode) && S_ISREG(StatOf(Dbt(t)).st_mode));
      if (plant == Plant::LinkToOutside) {
        EXPECT_EQ(ReadBytes(target), "outside") << name;
      }
      if (plant == Plant::Dangling) {
        EXPECT_FALSE(fs::exists(target)) << name;
      }
    }
  }
}

// A repair killed while it writes a copy leaves the log as it was and no copy under a
// copy's name; the next check names the unfinished copy, and the next repair removes it
// and keeps a whole one.
TEST(Copies, AKilledCopyLeavesNoPartialCopyBehind) {
  TempDir t;
  MakeLog(t);
  SetLe32(Dbf(t), 4, 12);
  const std::string data = ReadBytes(Dbf(t));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    engine::FileSeam seam = engine::RealFileSeam();
    const auto write = seam.PWrite;
    seam.PWrite = [write](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
      write(fd, buf, count / 2, offset);  // half the first write, then the process is gone
      ::_exit(9);
    };
    engine::ScopedFileSeam scoped(seam);
    std::string out;
    checker::RunCheck(t.Path.string(), true, out);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  EXPECT_EQ(ReadBytes(Dbf(t)), data);
  EXPECT_FALSE(fs::exists(t.File("VRN5.DBF.before-repair")));
  ASSERT_TRUE(fs::exists(t.File("VRN5.DBF.before-repair.tmp")));

  std::string check;
  EXPECT_EQ(checker::RunCheck(t.Path.string(), false, check), checker::ExitProblems) << check;
  EXPECT_NE(check.find("VRN5.DBF.before-repair.tmp is an unfinished copy"), std::string::npos)
      << check;
  std::string repair;
  EXPECT_EQ(checker::RunCheck(t.Path.string(), true, repair), checker::ExitClean) << repair;
  EXPECT_NE(repair.find("removed " + t.File("VRN5.DBF.before-repair.tmp")), std::string::npos)
      << repair;
  EXPECT_EQ(ReadBytes(t.File("VRN5.DBF.before-repair")), data);
  EXPECT_FALSE(fs::exists(t.File("VRN5.DBF.before-repair.tmp")));
}

// A copy that cannot be written, synced or given its file's mode: exit 2, the log as it
// was, and no copy left under either name.
TEST(Copies, AFailedCopyLeavesNothing) {
  for (auto kind : {engine::FaultPlan::Write, engine::FaultPlan::Sync, engine::FaultPlan::Attr}) {
    TempDir t;
    MakeLog(t);
    SetLe32(Dbf(t), 4, 12);
    const std::string data = ReadBytes(Dbf(t));
    const std::set<std::string> before = Names(t);
    engine::FaultPlan plan;
    plan.FailAt[kind] = 1;
    plan.ShortWrite = true;
    std::string out;
    {
      engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
      EXPECT_EQ(checker::RunCheck(t.Path.string(), true, out), checker::ExitCouldNotCheck) << out;
    }
    EXPECT_NE(out.find("no copy could be kept"), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(Dbf(t)), data);
    EXPECT_EQ(Names(t), before) << out;
  }
}

std::string OwnLockFile() { return "VRN5LOCK." + std::to_string(::getpid()) + ".TST"; }

// The lock test makes its file under its own name: another lock test's file is not
// touched, and a link planted under its own name is refused and left as it is.
TEST(LockTest, MakesItsOwnFileAndTouchesNoOther) {
  TempDir t, outside;
  WriteBytes(t.File("VRN5LOCK.TST"), "another lock test's file");
  std::string out;
  EXPECT_EQ(checker::RunLockTest(t.Path.string(), t.Path.string(), out), checker::ExitClean) << out;
  EXPECT_EQ(ReadBytes(t.File("VRN5LOCK.TST")), "another lock test's file");
  EXPECT_EQ(Names(t), std::set<std::string>{"VRN5LOCK.TST"});

  const std::string target = outside.File("target");
  fs::create_symlink(target, t.File(OwnLockFile()));
  std::string refused;
  EXPECT_EQ(checker::RunLockTest(t.Path.string(), t.Path.string(), refused),
            checker::ExitCouldNotCheck) << refused;
  EXPECT_NE(refused.find(OwnLockFile() + " is a symbolic link"), std::string::npos) << refused;
  EXPECT_TRUE(fs::is_symlink(t.File(OwnLockFile())));
  EXPECT_FALSE(fs::exists(target));
}

// Run short of descriptors at every step (the folder, the file, either pipe, the second
// process's files), the lock test gives back every descriptor it took.
TEST(LockTest, GivesBackEveryDescriptorWhateverStepFails) {
  TempDir t;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    bool held = false;
    for (rlim_t limit = 4; limit <= 14; ++limit) {
      rlimit low = saved;
      low.rlim_cur = limit;
      ::setrlimit(RLIMIT_NOFILE, &low);
      std::string out;
      const int code = checker::RunLockTest(t.Path.string(), t.Path.string(), out);
      ::setrlimit(RLIMIT_NOFILE, &saved);
      held = held || code == checker::ExitClean;
      for (int fd = 3; fd < 64; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ::_exit(10 + int(limit));  // left open
    }
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a descriptor was left open with the limit at "
                                    << WEXITSTATUS(status) - 10;
  EXPECT_TRUE(fs::is_empty(t.Path));
}

}  // namespace
