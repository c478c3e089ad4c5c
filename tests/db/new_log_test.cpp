// The vornewlog tool: the empty log it writes, the starter configuration beside it, the
// folder it makes, the group's files in a set-group-ID folder, and that it never
// overwrites and refuses a wrong command line.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "tests/engine/engine_fixture.h"
#include "db/new_log.h"
#include "vorlan/config_file.h"
#include "vorlan/session.h"

using namespace engine;
using namespace enginetest;

namespace {

// Returns the tool's exit code, or -1 if the shell did not exit normally. The folder is put in
// single quotes for the shell, so its name must not contain one.
int RunTool(const std::string& dir) {
  int status = std::system((std::string(VOR_NEWLOG_TOOL) + " '" + dir + "' 2>/dev/null >/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the tool with these arguments in folder cwd; its exit code, standard output and
// standard error.
struct ToolRun {
  int Code = -1;
  std::string Out, Err;
};
// args goes into the shell command unquoted, so the shell splits it: "one two" becomes two
// arguments and "''" a single empty one. If the cd fails the tool does not run, and Code is the
// shell's own failure code.
ToolRun RunToolIn(const std::string& cwd, const std::string& args) {
  ToolRun run;
  const TempDir outputs;  // outside cwd, whose entries the tests count
  const std::string out = outputs.File("out.txt"), err = outputs.File("err.txt");
  const int status = std::system(("cd '" + cwd + "' && " + VOR_NEWLOG_TOOL + " " + args + " >'" +
                                  out + "' 2>'" + err + "'").c_str());
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadBytes(out);
  run.Err = ReadBytes(err);
  return run;
}

// The default-made iterator from {} marks the end of the folder. Names that begin with a dot are
// counted too, but "." and ".." are not.
std::size_t Entries(const std::filesystem::path& dir) {
  return std::size_t(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// lstat reports on a link itself rather than its target. The mask 07777 keeps the set-ID and
// sticky bits besides the permissions, which the set-group-ID test needs.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(NewLog, WritesAnEmptyLogTheEngineOpens) {
  TempDir dir;
  ASSERT_EQ(RunTool(dir.Path.string()), 0);
  const std::string dbf = ReadBytes(dir.File("VRN5.DBF"));
  // 32 bytes of header, 23 descriptors of 32 bytes (736), the 0x0D terminator and the 0x1A end
  // mark: 770 bytes in all, with no records.
  ASSERT_EQ(dbf.size(), 32u + 23 * 32 + 1 + 1);
  EXPECT_EQ(uint8_t(dbf[0]), 0x83);
  EXPECT_EQ(Le32At(dbf, 4), 0u);
  EXPECT_EQ(uint8_t(dbf[29]), 0x01) << "code page 437";
  // The type letter is byte 11 of a descriptor. The last of the 23 starts at 32 + 22 * 32 = 736,
  // so its type is at 747, and M marks the memo field.
  EXPECT_EQ(dbf[32 + 22 * 32 + 11], 'M');
  EXPECT_EQ(dbf.substr(32 + 23 * 32), "\x0D\x1A");
  const std::string dbt = ReadBytes(dir.File("VRN5.DBT"));
  // One header block of 512 bytes and an end mark. The number at offset 0 is the next free block,
  // 1, because block 0 is the header itself.
  ASSERT_EQ(dbt.size(), 513u);
  EXPECT_EQ(Le32At(dbt, 0), 1u);
  EXPECT_EQ(dbt[512], '\x1A');

  TablePtr t;
  // The name is asked for as Vrn5.DBF although the tool wrote VRN5.DBF, so this also checks that
  // the engine finds files whatever their letter case.
  ASSERT_EQ(OpenTable(dir.File("Vrn5.DBF"), 1, t), 0);
  EXPECT_EQ(t->RecordLength(), 431);
  EXPECT_EQ(t->FieldCount, 23);
  EXPECT_EQ(t->RecCount, 0);
  const auto fields = LogFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(t->FieldDir[i].Name, fields[i].Name);
    EXPECT_EQ(t->FieldDir[i].Length, fields[i].Length);
  }
}

TEST(NewLog, NeverOverwrites) {
  // One file of the pair, in any of these spellings, is enough to stop the tool. The entry count
  // of 1 shows that it made neither the other half nor a configuration.
  for (const char* existing : {"VRN5.DBF", "vrn5.dbt", "Vrn5.Dbf"}) {
    TempDir dir;
    WriteBytes(dir.File(existing), "precious");
    EXPECT_EQ(RunTool(dir.Path.string()), 1) << existing;
    EXPECT_EQ(ReadBytes(dir.File(existing)), "precious");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1)
        << "nothing else created beside " << existing;
  }
  EXPECT_EQ(RunTool("/nonexistent/dir"), 1);
}

TEST(NewLog, WritesAWorkingStarterConfigurationBesideTheLog) {
  TempDir root;
  const ToolRun run = RunToolIn(root.Path.string(), "log");
  ASSERT_EQ(run.Code, 0) << run.Err;
  const std::string cfg = ReadBytes(root.File("log/Vrn5s.CFG"));
  // The same file the package installs as the example of a local log.
  EXPECT_EQ(cfg, ReadBytes(std::string(VOR_SOURCE_DIR) + "/docs/examples/local/Vrn5s.CFG"));
  EXPECT_EQ(cfg, tools::StarterConfiguration(false));
  door::Session s;
  const door::ConfigProblems problems = door::ApplyConfiguration(s, cfg);
  EXPECT_EQ(problems.TooLongLine, 0);
  EXPECT_EQ(problems.UnknownMode, "");
  EXPECT_EQ(s.LogTitle, "Vorlan Log");
  EXPECT_EQ(s.DataDirectory, "");  // the log in the folder vorlan starts in
  EXPECT_FALSE(s.DoorMode || s.SharedMode || s.OwnerOverride || s.MonoColours || s.FileColours);
  EXPECT_EQ(s.FieldLabels[0], "Category: ");
  EXPECT_EQ(s.FieldLabels[15], "Follow up ");
  // A label longer than its limit would not fit the place the session has for it, so every label
  // of the starter file is measured.
  for (int i = 0; i < door::kFieldLabelCount; ++i)
    EXPECT_LE(s.FieldLabels[i].size(), door::kFieldLabelLengths[i]) << i;
  EXPECT_EQ(run.Out, "vornewlog: made the folder log\n"
                     "vornewlog: created log/VRN5.DBF and log/VRN5.DBT\n"
                     "vornewlog: wrote log/Vrn5s.CFG; start vorlan in log\n");
  EXPECT_EQ(run.Err, "");
  // The configuration is no more readable than the log it stands for.
  EXPECT_EQ(ModeOf(root.File("log/Vrn5s.CFG")), ModeOf(root.File("log/VRN5.DBF")));
  // The example configurations read without a problem too.
  for (const char* example : {"door", "shared"}) {
    door::Session e;
    const door::ConfigProblems p = door::ApplyConfiguration(
        e, ReadBytes(std::string(VOR_SOURCE_DIR) + "/docs/examples/" + example + "/Vrn5s.CFG"));
    EXPECT_EQ(p.UnknownMode, "") << example;
    EXPECT_TRUE(e.SharedMode) << example;
    EXPECT_EQ(e.DoorMode, std::string(example) == "door");
    EXPECT_FALSE(e.DataDirectory.empty()) << example;
  }
}

TEST(NewLog, ConfigurationNeverWrittenOverNorThroughALink) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> before;
    const char* args;
    std::string kept;  // the entry of a configuration left as it was ("" for none)
  } cases[] = {
      {"existing", [](const TempDir& d) { WriteBytes(d.File("Vrn5s.CFG"), "mine"); }, ".", "Vrn5s.CFG"},
      {"other letter case", [](const TempDir& d) { WriteBytes(d.File("VRN5S.CFG"), "mine"); }, ".",
       "VRN5S.CFG"},
      {"dangling link",
       [](const TempDir& d) { std::filesystem::create_symlink(d.File("elsewhere"), d.File("Vrn5s.CFG")); },
       ".", "Vrn5s.CFG"},
      {"--no-config", [](const TempDir&) {}, "--no-config", ""},
      {"--no-config after the folder", [](const TempDir&) {}, ". --no-config", ""},
  };
  for (const Case& c : cases) {
    TempDir d;
    c.before(d);
    const ToolRun run = RunToolIn(d.Path.string(), c.args);
    EXPECT_EQ(run.Code, 0) << c.what << run.Err;
    EXPECT_TRUE(std::filesystem::exists(d.File("VRN5.DBF"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(d.File("elsewhere"))) << c.what << ": the link was followed";
    if (c.kept.empty()) {
      // Two entries are the data file and the memo file. Where a configuration or link was there
      // beforehand it makes a third, so a second configuration under another spelling would show
      // up as a fourth.
      EXPECT_EQ(Entries(d.Path), 2u) << c.what;
      EXPECT_EQ(run.Out.find("Vrn5s.CFG"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(Entries(d.Path), 3u) << c.what;
      // The link has no target to read, so the contents are compared only for real files.
      if (!std::filesystem::is_symlink(d.File(c.kept))) {
        EXPECT_EQ(ReadBytes(d.File(c.kept)), "mine") << c.what;
      }
      EXPECT_NE(run.Out.find("vornewlog: kept the existing " + c.kept + "\n"), std::string::npos)
          << c.what << run.Out;
    }
  }
}

TEST(NewLog, MakesAMissingFolderOfOneLevelOnly) {
  TempDir root;
  // Folder a does not exist yet, so making a/b would take two levels. The run must fail without
  // leaving a behind.
  ToolRun run = RunToolIn(root.Path.string(), "a/b");
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Err, "vornewlog: a/b: the folder it would be made in does not exist "
                     "(vornewlog makes one folder, not a path)\n");
  EXPECT_EQ(Entries(root.Path), 0u) << "nothing made";
  // The trailing slash is accepted and dropped: the messages below say "a" and "a/VRN5.DBF", not
  // "a/" or "a//VRN5.DBF".
  run = RunToolIn(root.Path.string(), "a/");
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, "vornewlog: made the folder a\n"
                     "vornewlog: created a/VRN5.DBF and a/VRN5.DBT\n"
                     "vornewlog: wrote a/Vrn5s.CFG; start vorlan in a\n");
  EXPECT_EQ(Entries(root.File("a")), 3u);
  WriteBytes(root.File("file"), "x");  // a file where the folder should be
  run = RunToolIn(root.Path.string(), "file");
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Err.find("file"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadBytes(root.File("file")), "x");
}

TEST(NewLog, SetGroupIdFolderGivesTheGroupItsFilesAndWriteAccess) {
  const group* g = getgrnam("users");
  // Falls back to group 100 where the system has no group called "users". The chown below succeeds
  // only if the test's user belongs to that group or is privileged.
  const gid_t other = g != nullptr ? g->gr_gid : 100;
  // The tool inherits this mask through the shell. With 022 fixed, the modes expected below do not
  // depend on who runs the test.
  const mode_t umaskWas = umask(022);
  TempDir plain, shared;
  ASSERT_EQ(chown(shared.Path.c_str(), static_cast<uid_t>(-1), other), 0);
  ASSERT_EQ(chmod(shared.Path.c_str(), 02775), 0);
  const ToolRun plainRun = RunToolIn(plain.Path.string(), ".");
  const ToolRun sharedRun = RunToolIn(shared.Path.string(), ".");
  const ToolRun madeRun = RunToolIn(shared.Path.string(), "made");  // a folder made inside
  umask(umaskWas);
  ASSERT_EQ(plainRun.Code, 0) << plainRun.Err;
  ASSERT_EQ(sharedRun.Code, 0) << sharedRun.Err;
  ASSERT_EQ(madeRun.Code, 0) << madeRun.Err;
  for (const std::string folder : {"", "made/"}) {
    for (const std::string f : {"VRN5.DBF", "VRN5.DBT", "Vrn5s.CFG"}) {
      EXPECT_EQ(ModeOf(plain.File(f)), 0644u) << f;
      // The group may write the log; the configuration the others start with is its
      // owner's to change.
      EXPECT_EQ(ModeOf(shared.File(folder + f)), f == "Vrn5s.CFG" ? 0644u : 0664u) << folder + f;
      struct stat st {};
      ASSERT_EQ(stat(shared.File(folder + f).c_str(), &st), 0);
      EXPECT_EQ(st.st_gid, other) << folder + f;
    }
  }
  // Its members make the export and the pack's files in a folder made for them.
  EXPECT_EQ(ModeOf(shared.File("made")) & 07070, 02070u);
  // Several of the group will use it: the configuration asks for shared use.
  door::Session s;
  door::ApplyConfiguration(s, ReadBytes(shared.File("Vrn5s.CFG")));
  EXPECT_TRUE(s.SharedMode);
  EXPECT_FALSE(s.DoorMode);
  EXPECT_NE(sharedRun.Out.find("is set-group-ID: the files belong to group "), std::string::npos)
      << sharedRun.Out;
}

TEST(NewLog, WrongCommandLineIsRefusedAndNothingMade) {
  // These cover unknown options before and after a folder, two folders, and an empty folder name.
  // The exit code is 2, distinct from the 1 given when the folder or its files are the trouble.
  for (const char* args : {"--bogus", "-x", "--bogus dir", "dir --nope", "one two", "''"}) {
    TempDir d;
    const ToolRun run = RunToolIn(d.Path.string(), args);
    EXPECT_EQ(run.Code, 2) << args;
    EXPECT_EQ(Entries(d.Path), 0u) << args << ": nothing made";
    EXPECT_EQ(run.Out, "") << args;
    // The newline in front requires the usage text to start a line of its own, after some other
    // message.
    EXPECT_NE(run.Err.find("\nusage: vornewlog [--no-config] [directory]\n"), std::string::npos)
        << args << run.Err;
  }
  TempDir d;  // "--" ends the options: a folder may be called so
  const ToolRun run = RunToolIn(d.Path.string(), "-- -odd");
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_TRUE(std::filesystem::exists(d.File("-odd/VRN5.DBF")));
}

}  // namespace
