// vorpack's work files and the roads around them: names in the way (links, other files,
// before the run and during it), a Temp.DBF that is not the pack's, the log's owner and
// mode, lock calls that fail, the messages after a fault in the switch, and the plain
// lines without a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/db_errors.h"
#include "engine/file_faults.h"
#include "engine/log_guard.h"
#include "tests/vorpack/log_maker.h"
#include "tests/vorpack/pack_test_kit.h"

namespace {

namespace fs = std::filesystem;
using packtest::Files;
using packtest::Leftovers;
using packtest::Pack;
using packtest::Restore;
using packtest::ScreenText;
using packtest::Snapshot;
using packtest::StoppingSeam;
using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every entry of a folder: a link's target, or a file's bytes.
std::map<std::string, std::string> Contents(const TempDir& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir.Path)) {
    const std::string name = e.path().filename().string();
    all[name] = fs::is_symlink(e.symlink_status()) ? "-> " + fs::read_symlink(e.path()).string()
                                                   : ReadBytes(e.path().string());
  }
  return all;
}

void ExpectLogFilesRegular(const TempDir& dir) {
  for (const char* name : {"VRN5.DBF", "VRN5.DBT"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File(name)))) << name;
}

void MakeLog(const TempDir& dir) {
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(),
                                 packtest::SomeRecords(12, 3, 4, [](int i) { return std::size_t(i * 377 % 3000); })));
}

enum class Plant { Dangling, ToExisting, Fifo };

void PlantAt(const TempDir& dir, const TempDir& outside, const std::string& name, Plant how) {
  const std::string at = dir.File(name);
  switch (how) {
    case Plant::Dangling: fs::create_symlink(outside.File("made-" + name), at); break;
    case Plant::ToExisting: fs::create_symlink(outside.File("precious"), at); break;
    case Plant::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
  }
}

const char* const WorkNames[] = {"Temp.DBF", "Temp.DBT", "VRN5.BAK", "VRN5.DBK", "VRN5.PKJ"};

// Names in the way before the run, and a log without its memo file: refused, named,
// nothing changed here or elsewhere; once the name is free the log packs.
TEST(WorkFiles, RefusesWorkNamesInTheWayAndAMissingMemoFile) {
  struct Case {
    std::string Name;
    Plant How;
    const char* Says;
  };
  std::vector<Case> cases;
  for (const char* name : WorkNames) {
    cases.push_back({name, Plant::Dangling, " is a symbolic link"});
    cases.push_back({name, Plant::ToExisting, " is a symbolic link"});
  }
  cases.push_back({"Temp.DBF", Plant::Fifo, " is not a regular file"});
  cases.push_back({"VRN5.PKJ", Plant::Fifo, " is not a regular file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + " " + c.Says + " (" + std::to_string(int(c.How)) + ")");
    TempDir dir, outside;
    MakeLog(dir);
    WriteBytes(outside.File("precious"), "precious bytes");
    PlantAt(dir, outside, c.Name, c.How);
    const Files before = Snapshot(dir);
    const auto elsewhere = Contents(outside);
    packtest::Outcome out = Pack(dir);
    EXPECT_EQ(out.Code, 1);
    EXPECT_TRUE(Has(ScreenText(out.Kit), c.Name + c.Says)) << ScreenText(out.Kit);
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_EQ(Contents(outside), elsewhere);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{c.Name});
    ExpectLogFilesRegular(dir);
    fs::remove(dir.File(c.Name));
    EXPECT_EQ(Pack(dir).Code, 0);
  }

  TempDir dir;
  MakeLog(dir);
  fs::remove(dir.File("VRN5.DBT"));
  const std::string dbf = ReadBytes(dir.File("VRN5.DBF"));
  packtest::Outcome out = Pack(dir);
  EXPECT_EQ(out.Code, 1);
  EXPECT_TRUE(Has(ScreenText(out.Kit), "The memo file VRN5.DBT is missing")) << ScreenText(out.Kit);
  EXPECT_FALSE(Has(ScreenText(out.Kit), "Problem Opening"));
  EXPECT_EQ(ReadBytes(dir.File("VRN5.DBF")), dbf);
  EXPECT_TRUE(Leftovers(dir).empty());
}

// Names put in the way while the pass runs (when Temp.DBT has been made, or when the
// packed files get their mode): the pack is given up, nothing outside is made or
// changed, and the log's files stay the old regular files.
TEST(WorkFiles, GivesUpWhenANameIsPutInTheWayDuringThePass) {
  struct Case {
    const char* Name;
    std::string Planted;
    Plant How;
    bool AtModeChange;  // else when Temp.DBT has been made
  };
  const std::vector<Case> cases = {
      {"journal, dangling link", "VRN5.PKJ", Plant::Dangling, false},
      {"journal, link to a file", "VRN5.PKJ", Plant::ToExisting, false},
      {"old memo's last name", "VRN5.BAK", Plant::ToExisting, false},
      {"old data file's last name", "VRN5.DBK", Plant::Dangling, false},
      {"journal, at the mode change", "VRN5.PKJ", Plant::ToExisting, true},
      {"packed data file swapped for a link", "Temp.DBF", Plant::ToExisting, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir, outside;
    MakeLog(dir);
    WriteBytes(outside.File("precious"), "precious bytes");
    const Files before = Snapshot(dir);
    const auto elsewhere = Contents(outside);
    bool planted = false;
    auto plant = [&] {
      if (planted) return;
      planted = true;
      if (c.Planted == "Temp.DBF") fs::remove(dir.File("Temp.DBF"));
      PlantAt(dir, outside, c.Planted, c.How);
    };
    engine::FileSeam seam = engine::RealFileSeam();
    const engine::FileSeam real = engine::RealFileSeam();
    seam.OpenAt = [&](int d, const char* name, int flags, mode_t mode) {
      const int fd = real.OpenAt(d, name, flags, mode);
      if (!c.AtModeChange && fd >= 0 && std::string(name) == "Temp.DBT") plant();
      return fd;
    };
    seam.ChangeMode = [&](int fd, mode_t mode) {
      if (c.AtModeChange) plant();
      return real.ChangeMode(fd, mode);
    };
    int code;
    std::string text;
    {
      engine::ScopedFileSeam scoped(seam);
      packtest::Outcome out = Pack(dir);
      code = out.Code;
      text = ScreenText(out.Kit);
    }
    ASSERT_TRUE(planted);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(Has(text, c.Planted + " is in the way")) << text;
    EXPECT_TRUE(Has(text, "The pack was given up")) << text;
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_EQ(Contents(outside), elsewhere);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{c.Planted}) << "only the planted name stays";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.File(c.Planted))));
    ExpectLogFilesRegular(dir);
    fs::remove(dir.File(c.Planted));
    EXPECT_EQ(Pack(dir).Code, 0);
  }
}

// A Temp.DBF goes only when it is a data file an earlier pack left (it begins with the
// log's header, or holds nothing yet); any other file of that name is someone's.
TEST(WorkFiles, RemovesOnlyATempDbfAnEarlierPackLeft) {
  struct Case {
    const char* Name;
    std::function<std::string(const std::string& dbf)> Bytes;
    int Code;
  };
  const std::vector<Case> cases = {
      {"a user's own table", [](const std::string&) { return std::string("\x03my own scratch table", 21); }, 1},
      {"another log's header", [](const std::string& dbf) { auto b = dbf.substr(0, 700); b[40] ^= 1; return b; }, 1},
      {"a pack's half-written copy", [](const std::string& dbf) { return dbf.substr(0, 700); }, 0},
      {"an empty file", [](const std::string&) { return std::string(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    MakeLog(dir);
    const Files before = Snapshot(dir);
    const std::string temp = c.Bytes(before.Dbf);
    WriteBytes(dir.File("Temp.DBF"), temp);
    packtest::Outcome out = Pack(dir);
    EXPECT_EQ(out.Code, c.Code);
    if (c.Code == 1) {
      EXPECT_TRUE(Has(ScreenText(out.Kit), "Temp.DBF is not a file an earlier pack left")) << ScreenText(out.Kit);
      EXPECT_EQ(Snapshot(dir), before);
      EXPECT_EQ(ReadBytes(dir.File("Temp.DBF")), temp);
    } else {
      EXPECT_TRUE(Leftovers(dir).empty());
    }
  }
}

struct Child {
  int Code = -1;
  std::string Output;
};

// Packs dir in a child process that runs as uid:gid (no other groups), its console as
// plain lines.
Child PackAs(const TempDir& dir, uid_t uid, gid_t gid) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    packer::PackerOptions options;
    options.Folder = dir.Dir();
    options.PlainFd = fds[1];
    door::DbLayer db;
    vor::ScreenKit kit = vor::MakeTestScreen();
    ::_exit(packer::RunPacker(options, db, kit));
  }
  ::close(fds[1]);
  Child child;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) child.Output.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  child.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return child;
}

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// The packed files keep the old ones' owner, group and mode whatever the packer's umask;
// a packer who could not give them that owner or group is refused before anything
// changes.
TEST(WorkFiles, PackedLogKeepsOwnerGroupAndModeOrIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the log must belong to another user";
  for (mode_t mode : {mode_t(0660), mode_t(0600)}) {
    for (mode_t mask : {mode_t(022), mode_t(077)}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", umask " + std::to_string(mask));
      TempDir dir;
      MakeLog(dir);
      for (const char* name : {"VRN5.DBF", "VRN5.DBT"}) {
        ASSERT_EQ(::chown(dir.File(name).c_str(), Nobody, NoGroup), 0);
        ASSERT_EQ(::chmod(dir.File(name).c_str(), mode), 0);
      }
      const Files before = Snapshot(dir);
      const mode_t saved = ::umask(mask);
      const int code = Pack(dir).Code;
      ::umask(saved);
      EXPECT_EQ(code, 0);
      EXPECT_NE(Snapshot(dir), before) << "it was packed";
      for (const char* name : {"VRN5.DBF", "VRN5.DBT"}) {
        struct stat st;
        ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, Nobody) << name;
        EXPECT_EQ(st.st_gid, NoGroup) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
      }
    }
  }

  struct Refusal {
    const char* Name;
    uid_t Owner;
    gid_t Group;
    const char* Says;
  };
  const Refusal refusals[] = {
      {"another user's log", 0, 0, "VRN5.DBF belongs to user root"},
      {"the packer's own log of a group it is not in", Nobody, 0, "VRN5.DBF belongs to group root"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    MakeLog(dir);
    ASSERT_EQ(::chmod(dir.Path.c_str(), 0777), 0);
    for (const char* name : {"VRN5.DBF", "VRN5.DBT"}) {
      ASSERT_EQ(::chown(dir.File(name).c_str(), c.Owner, c.Group), 0);
      ASSERT_EQ(::chmod(dir.File(name).c_str(), 0666), 0);
    }
    const Files before = Snapshot(dir);
    const Child child = PackAs(dir, Nobody, NoGroup);
    EXPECT_EQ(child.Code, 1) << child.Output;
    EXPECT_TRUE(Has(child.Output, c.Says)) << child.Output;
    EXPECT_TRUE(Has(child.Output, ":root). Nothing was changed.\n")) << child.Output;
    // The same lines go to the console: none wider than the terminal's 80 columns.
    std::istringstream lines(child.Output);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_TRUE(Leftovers(dir).empty());
    struct stat st;
    ASSERT_EQ(::stat(dir.File("VRN5.DBF").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.Owner);
  }
}

// Every lock call of a run failing with EIO, the release of the claim's brief table lock
// among them: the run ends with an I/O error (never "in use", never a wait on its own
// lock), nothing changed, and the next run packs.
TEST(WorkFiles, AFailedLockCallIsAnIOErrorAndNeverHangs) {
  TempDir dir;
  MakeLog(dir);
  const Files before = Snapshot(dir);
  std::vector<short> kinds;  // F_WRLCK, F_RDLCK or F_UNLCK of each lock call
  {
    engine::FileSeam seam = engine::RealFileSeam();
    const auto lock = seam.Lock;
    seam.Lock = [&](int fd, int cmd, struct flock* l) {
      kinds.push_back(l->l_type);
      return lock(fd, cmd, l);
    };
    engine::ScopedFileSeam scoped(seam);
    ASSERT_EQ(Pack(dir).Code, 0);
  }
  ASSERT_NE(std::find(kinds.begin(), kinds.end(), short(F_UNLCK)), kinds.end());
  for (std::size_t n = 1; n <= kinds.size(); ++n) {
    SCOPED_TRACE("lock call " + std::to_string(n) + (kinds[n - 1] == F_UNLCK ? " (a release)" : ""));
    Restore(dir, before);
    engine::FaultPlan plan;
    plan.FailAt[engine::FaultPlan::Lock] = int(n);
    std::string text;
    int code;
    {
      engine::ScopedFileSeam scoped(engine::FaultingFileSeam(plan));
      packtest::Outcome out = Pack(dir);
      code = out.Code;
      text = ScreenText(out.Kit);
    }
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(Has(text, "Input/output error")) << text;
    EXPECT_FALSE(Has(text, "in use")) << text;
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_TRUE(Leftovers(dir).empty());
    EXPECT_EQ(Pack(dir).Code, 0);
  }
}

// What the console says after a fault late in the switch: a folder sync failing once
// every rename is done, and every close of the run failing in turn.
TEST(WorkFiles, MessagesAfterTheSwitchSayWhatHappened) {
  TempDir dir;
  MakeLog(dir);
  const Files before = Snapshot(dir);
  ASSERT_EQ(Pack(dir).Code, 0);
  const Files packed = Snapshot(dir);
  using K = engine::FaultPlan::Kind;
  engine::FaultPlan count;
  Restore(dir, before);
  {
    bool stopped = false;
    engine::ScopedFileSeam seam(StoppingSeam(count, stopped, false));
    ASSERT_EQ(Pack(dir).Code, 0);
  }
  struct Case {
    const char* Name;
    K Kind;
    int At;
    const char* Says;
    const char* Never;
    bool Packed;   // the files right after the run
    bool Journal;  // left for the next run
  };
  std::vector<Case> cases = {
      {"the last folder sync", K::Sync, count.Calls[K::Sync], "The log is packed, but syncing its folder failed",
       "half switched", true, false},
      {"the folder sync after the renames", K::Sync, count.Calls[K::Sync] - 1,
       "half switched in: run vorpack again", "Success!", true, true},
  };
  for (int n = 1; n <= count.Calls[K::Close]; ++n) cases.push_back({"a close", K::Close, n, "", "", false, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " (call " + std::to_string(c.At) + ")");
    Restore(dir, before);
    engine::FaultPlan plan;
    plan.FailAt[c.Kind] = c.At;
    int code;
    std::string text;
    {
      bool stopped = false;
      engine::ScopedFileSeam seam(StoppingSeam(plan, stopped, false));
      packtest::Outcome out = Pack(dir);
      code = out.Code;
      text = ScreenText(out.Kit);
    }
    const bool success = Has(text, "Success! All Data & Memo Fields Packed.");
    EXPECT_EQ(success, code == 0) << text;
    EXPECT_FALSE(success && Has(text, "ERROR WITH DBF FILES")) << text;
    if (*c.Says) {
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(Has(text, c.Says)) << text;
      EXPECT_FALSE(Has(text, c.Never)) << text;
      EXPECT_EQ(Snapshot(dir), c.Packed ? packed : before);
      EXPECT_EQ(engine::PackSwitchPending(dir.File("VRN5.DBF")), c.Journal);
    }
    EXPECT_EQ(Pack(dir).Code, 0);
    EXPECT_EQ(Snapshot(dir), packed);
    EXPECT_TRUE(Leftovers(dir).empty());
  }
}

// The real program with its output to a pipe (cron, a script): plain lines, no escape
// sequence, the counts and the outcome, exit codes as on a terminal.
TEST(WorkFiles, WithoutATerminalThePackerPrintsPlainLines) {
  auto run = [](const TempDir& dir, std::string& output) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      if (::chdir(dir.Path.c_str()) != 0) ::_exit(127);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      char term[] = "TERM=xterm-256color";
      char* envp[] = {term, nullptr};
      char* argv[] = {const_cast<char*>(VORPACK_PATH), nullptr};
      ::execve(VORPACK_PATH, argv, envp);
      ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) output.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  TempDir dir;
  auto records = packtest::SomeRecords(5, 0, 0, [](int) { return std::size_t(10); });
  records[2].Deleted = records[3].Deleted = true;
  ASSERT_TRUE(packtest::WriteLog(dir.Path.string(), records));
  std::string output;
  EXPECT_EQ(run(dir, output), 0);
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_EQ(output.find('\r'), std::string::npos) << output;
  EXPECT_TRUE(Has(output, "VorlanG (DBT) Memo Packer ver 1.07\n")) << output;
  EXPECT_TRUE(Has(output, "\nTotalRec#   3  ReadRec#   3\n")) << output;
  EXPECT_TRUE(Has(output, "\n5 records examined, 3 kept, 2 removed.\n")) << output;
  EXPECT_TRUE(Has(output, "\nSuccess! All Data & Memo Fields Packed.\n")) << output;

  engine::LogGuard vorlan;
  ASSERT_EQ(engine::AnnounceLogInUse(dir.File("VRN5.DBF"), vorlan), 0);
  const Files packed = Snapshot(dir);
  output.clear();
  EXPECT_EQ(run(dir, output), 1);
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_TRUE(Has(output, "\nThe log is in use by another program")) << output;
  EXPECT_EQ(Snapshot(dir), packed);
  engine::ReleaseLogGuard(vorlan);

  // A refusal's reason is the engine's when no system error stands behind it.
  TempDir cut;
  ASSERT_TRUE(packtest::WriteLog(cut.Path.string(), packtest::SomeRecords(2, 0, 0, [](int) {
    return std::size_t(10);
  })));
  std::filesystem::resize_file(cut.File("VRN5.DBF"), 769 + 431);  // the header counts 2
  const Files before = Snapshot(cut);
  output.clear();
  EXPECT_EQ(run(cut, output), 1);
  EXPECT_TRUE(Has(output, "\nError #100: - Can`t Get the Record! (read past end of file)\n")) << output;
  EXPECT_EQ(Snapshot(cut), before);
}

}  // namespace
