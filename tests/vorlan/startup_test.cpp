// vorlan from start to end on the test screen: the memory check, the configuration and
// drop files, the user key, the new-records check, the session and the exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <map>

#include "vorlan/main_screen.h"
#include "vorlan/startup.h"
#include "vorlan/text_file.h"
#include "vorlan/user_key.h"
#include "door_fixture.h"
#include "engine/file_faults.h"
#include "engine/file_seam.h"
#include "engine/region_lock.h"
#include "screen/dates.h"

using namespace door;
using doortest::TempDir;

namespace {

// Gathers all that one run of the program needs: a folder of its own, an environment, a session, a
// database layer and a test screen. A test first writes the log, configuration and drop files,
// then queues keys or hooks into kit, then calls Main or Startup, and reads the outcome from s, db
// and the console. Nothing resets the session between runs, so each run gets a fresh DoorRun.
struct DoorRun {
  TempDir dir;
  std::map<std::string, std::string> env;
  // 1048576 bytes, far above the 8192 the memory check asks for, so a test that does not set it
  // gets past that check.
  std::size_t freeBlock = 1 << 20;
  Session s;
  DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();

  // The functions handed out capture this and look at env, freeBlock and dir when they are called.
  // The DoorRun must therefore stay alive and in place while the program uses them.
  DoorEnvironment Environment() {
    DoorEnvironment e;
    e.GetEnv = [this](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    // An empty string means not found. The name is looked up exactly as given; the search in any
    // letter case is not imitated here.
    e.FindConfigFile = [this](std::string_view name) {
      const std::string path = dir.File(std::string(name));
      return std::filesystem::exists(path) ? path : std::string();
    };
    // The second folder is there so that the failure line can be seen to list more than one place.
    // FindConfigFile does not search it.
    e.ConfigFolders = [this] { return std::vector<std::string>{dir.Path.string(), "/etc/vorlan"}; };
    e.LargestFreeBlock = [this] { return freeBlock; };
    return e;
  }
  void Config(const std::string& modes) {
    doortest::WriteBytes(dir.File("Vrn5s.CFG"),
                         doortest::ConfigText("Test Log", dir.Dir(), modes, dir.Dir()));
  }
  void DropFile(const std::string& name, const std::string& password, const std::string& last) {
    doortest::WriteBytes(dir.File("DOOR.SYS"), doortest::DropFileText(name, password, last));
  }
  // Goes through the session to the exit code, so a run expected to get that far needs an Escape
  // queued or pushed from a hook, or a terminal that goes away.
  int Main() { return RunVorlan(s, db, kit, Environment()); }
  // Stops before the session, so no key has to be queued and the state that startup leaves can be
  // looked at directly.
  std::int16_t Startup() { return StartupInitialisation(s, db, kit, Environment()); }
  const std::string& Console() const { return kit.test->console; }
  // Appends records with these start dates (the last one deleted when asked).
  void Records(const std::vector<std::string>& startDates, bool deleteLast = false) {
    // A database layer and screen separate from db and kit, so that filling the log leaves no
    // trace in the state of the run under test.
    doortest::LayerFixture f(dir, false);
    // A failed ASSERT leaves only this function. The calling test goes on with whatever records
    // were written by then.
    ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
    for (const std::string& d : startDates) {
      f.db.LogEntry.Clear();
      f.db.LogEntry.Set(STARTDATE, d);
      // The entry goes to the record buffer before the memo is set and the record appended;
      // without this step the date just set would not be in the buffer.
      ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
      f.SetMemo("");
      ASSERT_EQ(AppendEntry(f.db, f.kit), 0);
    }
    if (deleteLast) {
      ASSERT_EQ(ReadRecord(f.db, f.kit), 0);  // a delete marks the record read
      ASSERT_EQ(DeleteRecord(f.db, f.kit), 0);
    }
    // Closed here so that the program under test opens the files itself, with the record count
    // already written.
    ASSERT_EQ(CloseDatabase(f.db, f.kit), 0);
  }
};

bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

}  // namespace

TEST(Startup, NormalRunEndsOnEscapeWithTheTitleLeft) {
  DoorRun r;
  doortest::MakeEmptyLog(r.dir);
  r.Config("N");
  r.env = {{"VRKEY", "alice-key"}, {"NETNAME", "alice-long-name"}};
  // Queued before the run, because Main returns only when the session has ended.
  vor::PushKeys(r.kit, {vor::KeyEscape});
  EXPECT_EQ(r.Main(), 0);
  EXPECT_TRUE(Contains(r.Console(), " Vorlan ver 1.08 \r\n \r\n"));
  // The farewell belongs to door mode; DoorModeRunShowsTheNoticeAndThanks looks for it there.
  EXPECT_FALSE(Contains(r.Console(), "THANK YOU"));
  EXPECT_TRUE(r.s.SharedMode && r.db.SharedMode);
  EXPECT_EQ(r.s.UserKey, "alice-key");
  EXPECT_EQ(r.s.UserKeyDigest, UserKeyDigest("alice-key"));
  // NETNAME is cut to seven characters: "alice-long-name" gives "alice-l". The key is not cut to
  // that length.
  EXPECT_EQ(r.s.UserName, "alice-l");
  EXPECT_EQ(r.db.DataFileName, r.dir.Dir() + "Vrn5.DBF");
  EXPECT_FALSE(r.db.Table);  // closed at the end
  // The console shows again what it held before the log screen.
  EXPECT_EQ(vor::RowText(r.kit, 1).substr(0, 17), " Vorlan ver 1.08 ");
  EXPECT_NE(vor::CharAt(r.kit, 10, 1), 0xC6);
}

// Outside door mode the key comes from VRKEY and is cut at 40 characters, so 50 letters k leave
// 40. A missing variable is no error: startup still returns 0, with key, digest and name blank.
TEST(Startup, KeyTakenFromTheEnvironmentOnlyOutsideDoorMode) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string key, name;
  } cases[] = {
      {{}, "", ""},  // no VRKEY: new records carry a blank FN17
      {{{"VRKEY", std::string(50, 'k')}}, std::string(40, 'k'), ""},
  };
  for (const Case& c : cases) {
    DoorRun r;
    doortest::MakeEmptyLog(r.dir);
    r.Config("");
    r.env = c.env;
    ASSERT_EQ(r.Startup(), 0);
    EXPECT_EQ(r.s.UserKey, c.key);
    // A blank key must give a blank digest, not the digest of an empty text. The digest is taken
    // from the key after the cut, not from the 50 characters in the environment.
    EXPECT_EQ(r.s.UserKeyDigest, c.key.empty() ? "" : UserKeyDigest(c.key));
    EXPECT_EQ(r.s.UserName, c.name);
    EXPECT_EQ(r.db.CurrentRecNo, 0);
    EXPECT_TRUE(r.kit.KeyReaderHook);
    // A lower bound, so that a command can be added without changing this test.
    EXPECT_EQ(r.kit.lineCommands.size() >= 7, true);
  }
}

// Tries both sides of the limit: 8191 bytes are refused and 8192 are enough. The exit code is 0 in
// both cases, so only the console text tells them apart.
TEST(Startup, MemoryCheck) {
  for (std::size_t free : {std::size_t(8191), std::size_t(8192)}) {
    DoorRun r;
    doortest::MakeEmptyLog(r.dir);
    r.Config("");
    r.freeBlock = free;
    vor::PushKeys(r.kit, {vor::KeyEscape});
    EXPECT_EQ(r.Main(), 0);
    const bool refused = Contains(r.Console(), "Not enough memory to run program.");
    EXPECT_EQ(refused, free < 8192) << free;
    if (refused) {
      EXPECT_TRUE(Contains(r.Console(), "\a\r\nNot enough memory to run program.\r\n\a\r\nPress any key.\r\n"));
      // The message asks for a key but the program ends without waiting for one. A key digest
      // failure prints the same words and does wait.
      EXPECT_EQ(r.kit.keyQueue.size(), 1u);  // the key is left unread
    }
  }
}

TEST(Startup, MissingConfigurationFile) {
  DoorRun r;
  doortest::MakeEmptyLog(r.dir);
  // Time on the test screen's own clock, in milliseconds. The two-second pause is measured there
  // and does not slow the test down.
  const int64_t t0 = vor::TestTime(r.kit)->monotonic;
  EXPECT_EQ(r.Main(), 1);
  EXPECT_TRUE(Contains(r.Console(),
                       "\a\r\nLoading Stopped!  The VRN5.CFG file was not found and read.\r\n"));
  EXPECT_EQ(vor::TestTime(r.kit)->monotonic - t0, 2000);
  EXPECT_FALSE(Contains(r.Console(), "Vorlan ver"));
  // Standard error names the file the program reads and every folder it looked in.
  EXPECT_EQ(r.s.FailureLine, "Vrn5s.CFG not found; looked in " + r.dir.Path.string() +
                                 " (current folder, any letter case), /etc/vorlan");
}

TEST(Startup, ConfigurationAndDropFileAreOnlyReadNeverOpenedForWriting) {
  // A seam that refuses any open for writing of these two files, as the file system does
  // for a read-only file that belongs to somebody else.
  engine::FileSeam base = engine::RealFileSeam();
  engine::FileSeam seam = base;
  // base is captured by value, so the real Open stays reachable after the seam has been replaced.
  // Opens for reading, and all opens of other files, go through to it.
  seam.Open = [base](const char* path, int flags, mode_t mode) {
    const std::string p = path;
    if ((p.ends_with(".CFG") || p.ends_with(".SYS")) && (flags & (O_WRONLY | O_RDWR))) {
      errno = EACCES;
      return -1;
    }
    return base.Open(path, flags, mode);
  };
  engine::ScopedFileSeam scoped(seam);
  DoorRun r;
  doortest::MakeEmptyLog(r.dir);
  r.Config("D");
  r.DropFile("JOHN SMITH", "SECRET", "03/14/91");
  // The mode bits alone would prove little when the tests run as root, which may write to a 0444
  // file. The seam above refuses whoever runs them.
  chmod(r.dir.File("Vrn5s.CFG").c_str(), 0444);
  chmod(r.dir.File("DOOR.SYS").c_str(), 0444);
  ASSERT_EQ(r.Startup(), 0);
  EXPECT_EQ(r.s.CallerName, "JOHN SMITH");
  // In door mode the key is the caller's name, a space and the password, and the user name is the
  // first seven characters of the caller's name, here "JOHN SM".
  EXPECT_EQ(r.s.UserKey, "JOHN SMITH SECRET");
  EXPECT_EQ(r.s.UserName, "JOHN SM");
  EXPECT_EQ(r.s.UserKeyDigest, UserKeyDigest("JOHN SMITH SECRET"));
}

TEST(Startup, ReadErrorAfterTheOpenIsFatal) {
  DoorRun r;
  doortest::MakeEmptyLog(r.dir);
  r.Config("");
  engine::FaultPlan plan;
  // The first read fails while the open before it succeeds. That keeps this case apart from a
  // missing file, which gets another message.
  plan.FailAt[engine::FaultPlan::Read] = 1;
  // Installed after the log and the configuration are written, so that the reads counted are those
  // of the program.
  engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
  EXPECT_EQ(r.Main(), 1);
  EXPECT_TRUE(Contains(r.Console(), "I/O error 162 reading " + r.dir.File("Vrn5s.CFG")));
  // The console goes with the terminal; the same line stays on standard error.
  EXPECT_EQ(r.s.FailureLine, "I/O error 162 reading " + r.dir.File("Vrn5s.CFG"));
}

TEST(Startup, DoorModeWithoutDropFile) {
  DoorRun r;
  doortest::MakeEmptyLog(r.dir);
  // No drop file is written, but its folder exists, so the reason given is the system's own for a
  // missing file.
  r.Config("ND");
  EXPECT_EQ(r.Main(), 1);
  EXPECT_TRUE(Contains(
      r.Console(), "\a\r\nLoading stopped! The DOOR.SYS file was not found and read!\r\n \r\n"));
  // The path tried, for standard error; a missing folder is named as such.
  EXPECT_EQ(r.s.FailureLine,
            "DOOR.SYS not read: " + r.dir.Dir() + "DOOR.SYS: No such file or directory");
  DoorRun node;
  doortest::MakeEmptyLog(node.dir);
  doortest::WriteBytes(node.dir.File("Vrn5s.CFG"),
                       doortest::ConfigText("T", node.dir.Dir(), "D", node.dir.Dir() + "node12/"));
  EXPECT_EQ(node.Main(), 1);
  EXPECT_EQ(node.s.FailureLine, "DOOR.SYS not read: " + node.dir.Dir() + "node12/DOOR.SYS: the folder " +
                                    node.dir.Dir() + "node12/ does not exist");
}

// The order of the letters counts: "ND" is a door mode, "DN" is no mode at all. An unknown line is
// not fatal: the run goes on locally, ends with 0 and leaves a warning, while the failure line
// stays empty.
TEST(Startup, ModeLineThatNamesNoModeIsSaidAndTheRunGoesOnLocally) {
  for (const char* modes : {"DN", "ND"}) {
    DoorRun r;
    doortest::MakeEmptyLog(r.dir);
    r.Config(modes);
    r.DropFile("JOHN SMITH", "SECRET", "03/14/91");
    vor::PushKeys(r.kit, {vor::KeyEscape});
    std::int64_t noticeShownFor = 0;
    auto sleep = r.kit.backEnd.sleep;
    // Wraps the test screen's sleep and notes how long the first sleep lasts once the notice is on
    // the console. The original must still be called, or the test clock would stand still.
    r.kit.backEnd.sleep = [&](vor::ScreenKit& k, int ms) {
      if (Contains(k.test->console, "names no mode") && noticeShownFor == 0) noticeShownFor = ms;
      sleep(k, ms);
    };
    EXPECT_EQ(r.Main(), 0) << modes;
    const bool unknown = std::string(modes) == "DN";
    EXPECT_EQ(r.s.DoorMode, !unknown) << modes;
    EXPECT_EQ(Contains(r.Console(),
                       "Line 6 of Vrn5s.CFG, \"DN\", names no mode: running local, single user.\r\n"),
              unknown);
    EXPECT_EQ(noticeShownFor, unknown ? 2000 : 0) << modes;
    EXPECT_EQ(r.s.WarningLine,
              unknown ? r.dir.File("Vrn5s.CFG") +
                            ": line 6, \"DN\", names no mode (see vorlan(1)); it ran local, "
                            "single user, no door"
                      : "")
        << modes;
    EXPECT_EQ(r.s.FailureLine, "") << modes;
  }
}

TEST(Startup, NewRecordsCheck) {
  struct Case {
    const char* name;
    std::vector<std::string> startDates;
    bool deleteLast;
    std::string line17;
    bool notice;
  } cases[] = {
      {"same day", {"03/14/91"}, false, "03/14/91", false},
      {"later record", {"03/15/91"}, false, "03/14/91", true},
      {"earlier record", {"03/13/91"}, false, "03/14/91", false},
      {"only the last record counts", {"12/31/99", "03/13/91"}, false, "03/14/91", false},
      {"deleted last record", {"03/13/91", "03/15/91"}, true, "03/14/91", false},
      {"empty log", {}, false, "03/14/91", false},
      {"invalid line 17", {"03/13/91"}, false, "yesterday", true},
      {"four-digit year, dashes", {"03/14/24"}, false, "03-14-2024", false},
      {"four-digit year, dashes, later record", {"03/15/24"}, false, "03-14-2024", true},
      {"four-digit year, slashes", {"03/14/24"}, false, "03/14/2024", false},
      // A log carried over from the 1990s: this century's records are the newer ones.
      {"this century's record after a 1990s logon", {"03/15/24"}, false, "12/31/99", true},
      {"a 1990s record before this century's logon", {"12/31/99"}, false, "01/01/24", false},
      {"four-digit 1990s logon", {"01/02/00"}, false, "12-31-1999", true},
  };
  for (const Case& c : cases) {
    DoorRun r;
    doortest::MakeEmptyLog(r.dir);
    // The records go in before startup, because the check happens inside it, with the log opened
    // and closed again there.
    r.Records(c.startDates, c.deleteLast);
    r.Config("D");
    r.DropFile("JOHN SMITH", "SECRET", c.line17);
    ASSERT_EQ(r.Startup(), 0) << c.name;
    EXPECT_EQ(r.s.NewRecordsFlag, c.notice) << c.name;
    EXPECT_FALSE(r.db.Table) << c.name;  // closed again before the session
    // The total is looked for only where the log holds a live record; nothing is claimed about the
    // screen for an empty log or a deleted last record.
    if (!c.startDates.empty() && !c.deleteLast) {
      EXPECT_EQ(vor::TextAt(r.kit, 1, 3, 9), "TotalRec#") << c.name;
    }
  }
}

TEST(Startup, DoorModeRunShowsTheNoticeAndThanks) {
  DoorRun r;
  doortest::MakeEmptyLog(r.dir);
  // One day after the logon date below, so the notice is due.
  r.Records({"03/15/91"});
  r.Config("D");
  r.DropFile(std::string(40, 'N'), "SECRET", "03/14/91");
  bool seen = false;
  // Runs when the program waits for a key, which is the moment the notice is on the screen; after
  // Main it could no longer be read there. The seen flag keeps the check and the Escape to the
  // first wait.
  r.kit.test->onWait = [&](vor::ScreenKit& k) {
    if (seen) return;
    seen = true;
    EXPECT_EQ(vor::TextAt(k, 10, 16, 48), " NEW records were ADDED since your last log on! ");
    vor::PushKeys(k, {vor::KeyEscape});
  };
  EXPECT_EQ(r.Main(), 0);
  EXPECT_TRUE(seen);
  // The name alone fills the 40 characters a key may have, so the space and the password are cut
  // off.
  EXPECT_EQ(r.s.UserKey, std::string(40, 'N'));  // no room left for the password
  // A door line has no alternate screen: the farewell follows the restored console.
  bool thanked = false;
  // All 25 rows are searched, since the row of the farewell depends on how much console text was
  // put back.
  for (int row = 1; row <= 25; ++row) thanked |= Contains(vor::RowText(r.kit, row), " THANK YOU! ");
  EXPECT_TRUE(thanked);
}

// The log is opened at different times in the two modes: in door mode first for the new-records
// check, before the title, and locally not until the session starts. The box, the exit code and
// the failure line must be the same either way.
TEST(Startup, LogThatCannotBeOpened) {
  for (const char* modes : {"", "D"}) {
    DoorRun r;  // no log files at all
    r.Config(modes);
    r.DropFile("JOHN SMITH", "SECRET", "03/14/91");
    std::string boxShown;  // row 17 while the box waits its 3 seconds
    auto sleep = r.kit.backEnd.sleep;
    r.kit.backEnd.sleep = [&](vor::ScreenKit& k, int ms) {
      // The box is gone when Main returns, so its text has to be taken during the sleep. The
      // length of 3000 ms picks out this pause from others.
      if (ms == 3000) boxShown = vor::TextAt(k, 17, 21, 21);
      sleep(k, ms);
    };
    const int code = r.Main();
    EXPECT_EQ(boxShown, "Problem Opening DBF's") << modes;
    // A failure, whoever started the program: exit 1 and a line naming the file and the
    // system's reason, for standard error.
    EXPECT_EQ(code, 1) << modes;
    EXPECT_EQ(r.s.FailureLine,
              r.dir.Dir() + "Vrn5.DBF: No such file or directory (error 2)") << modes;
    if (*modes) {
      EXPECT_FALSE(Contains(r.Console(), "Vorlan ver"));  // in the door-mode check
    } else {
      EXPECT_TRUE(r.db.OpenFailed);  // at session start: the console comes back
      EXPECT_TRUE(Contains(r.Console(), " Vorlan ver 1.08 "));
    }
  }
}

// Each case spoils a good empty log in one way and expects the failure line to name the right one
// of the two files. The damage is done to VRN5.* on disk, while the line uses the program's own
// spelling, Vrn5.*.
TEST(Startup, FailureLineNamesTheFileThatDoesNotOpenAndWhy) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> damage;
    std::string file, reason;
  } cases[] = {
      {"memo file missing", [](const TempDir& d) { std::filesystem::remove(d.File("VRN5.DBT")); },
       "Vrn5.DBT", "No such file or directory (error 2)"},
      {"data file unreadable",
       [](const TempDir& d) { doortest::WriteBytes(d.File("VRN5.DBF"), std::string(10, 'x')); },
       "Vrn5.DBF", "data file header too short (error 548)"},
      {"dBASE IV memo file",
       [](const TempDir& d) {
         std::string dbf = doortest::ReadBytes(d.File("VRN5.DBF"));
         dbf[0] = char(0x8B);
         doortest::WriteBytes(d.File("VRN5.DBF"), dbf);
         // Two blocks of 512 bytes: the memo file's header and one memo block. The data file is
         // changed as well, so that both files agree on the format.
         std::string dbt(1024, '\0');
         dbt[0] = 2;
         // The length 8 has to be given, because the bytes contain zeros and a plain literal would
         // end at the first one.
         dbt.replace(512, 8, std::string("\xFF\xFF\x08\x00\x08\x00\x00\x00", 8));
         doortest::WriteBytes(d.File("VRN5.DBT"), dbt);
       },
       "Vrn5.DBT", "not a dBASE III memo file (dBASE IV blocks or another block size) (error 560)"},
      {"header counts a record the file does not hold",  // a short read: no system reason
       [](const TempDir& d) {
         std::string dbf = doortest::ReadBytes(d.File("VRN5.DBF"));
         // Byte 4 is the low byte of the record count in a dBASE header. The empty log holds 0
         // there; 1 promises a record that would lie past the end of the file.
         dbf[4] = 1;
         doortest::WriteBytes(d.File("VRN5.DBF"), dbf);
       },
       "Vrn5.DBF", "read past end of file (error 100)"},
  };
  for (const Case& c : cases) {
    DoorRun r;
    doortest::MakeEmptyLog(r.dir);
    c.damage(r.dir);
    r.Config("");
    EXPECT_EQ(r.Main(), 1) << c.what;
    EXPECT_EQ(r.s.FailureLine, r.dir.Dir() + c.file + ": " + c.reason) << c.what;
  }
  DoorRun fine;  // a run that ends well says nothing
  doortest::MakeEmptyLog(fine.dir);
  fine.Config("");
  vor::PushKeys(fine.kit, {vor::KeyEscape});
  EXPECT_EQ(fine.Main(), 0);
  EXPECT_EQ(fine.s.FailureLine, "");
}

TEST(Startup, KeyDigestFailureWaitsForTheKeyItAsksFor) {
  DoorRun r;
  doortest::MakeEmptyLog(r.dir);
  r.Config("");
  // The key must not be blank here: a blank key has a blank digest in a good run too, so the
  // failure could not be told from it.
  r.env = {{"VRKEY", "alice-key"}};
  DoorEnvironment env = r.Environment();
  // An empty digest for a key that is not empty is how the failure shows. RunVorlan is called
  // directly below because Main would build an environment without this replacement.
  env.KeyDigest = [](std::string_view) { return std::string(); };  // libsodium out of memory
  // The key comes after 60000 ms of test time. A pause of fixed length, like the two seconds after
  // a missing configuration, would end well before that.
  vor::PushKeyAfter(r.kit, 60000, vor::CharKey('x'));
  const int64_t t0 = vor::TestTime(r.kit)->monotonic;
  EXPECT_EQ(RunVorlan(r.s, r.db, r.kit, env), 1);
  EXPECT_TRUE(Contains(r.Console(), "Not enough memory to run program.\r\n\a\r\nPress any key.\r\n"));
  EXPECT_EQ(vor::TestTime(r.kit)->monotonic - t0, 60000) << "ends when the key comes, not before";
  EXPECT_FALSE(Contains(r.Console(), "Vorlan ver"));
}

TEST(Startup, StartupFilesThatAreNoRegularFilesAreNotFoundAndNeverBlock) {
  // A FIFO would block an ordinary open() until a writer came: the test would hang.
  alarm(20);
  for (const char* name : {"Vrn5s.CFG", "DOOR.SYS"}) {
    DoorRun r;
    doortest::MakeEmptyLog(r.dir);
    // The configuration must be a good one in this round, or the program would stop there and not
    // get as far as the drop file.
    if (std::string(name) == "DOOR.SYS") r.Config("D");
    ASSERT_EQ(mkfifo(r.dir.File(name).c_str(), 0600), 0);
    EXPECT_EQ(r.Main(), 1) << name;
    EXPECT_TRUE(Contains(r.Console(), "file was not found and read")) << name;
  }
  {  // a FIFO found under the name is named as what it is
    DoorRun r;
    ASSERT_EQ(mkfifo(r.dir.File("Vrn5s.CFG").c_str(), 0600), 0);
    EXPECT_EQ(r.Main(), 1);
    EXPECT_EQ(r.s.FailureLine, r.dir.File("Vrn5s.CFG") + ": not a regular file");
  }
  // A device and a folder are reported as not found as well, not just a FIFO.
  for (const char* path : {"/dev/null", "/tmp"}) {
    EXPECT_EQ(ReadTextFile(path).OpenCode, engine::ErrFileNotFound) << path;
  }
  alarm(0);
}

TEST(Startup, TerminalGoneClosesTheLogAndEnds) {
  DoorRun r;
  doortest::MakeEmptyLog(r.dir);
  r.Records({"03/14/91"});
  r.Config("N");
  // Replaces the screen before the run starts. No key is queued, so it is the lost terminal that
  // ends the session, and that counts as a normal end with exit code 0.
  r.kit = vor::MakeTestScreen({nullptr, 10 * 1000});  // the "caller" stops after 10 s
  EXPECT_EQ(r.Main(), 0);
  EXPECT_TRUE(r.kit.terminalGone);
  EXPECT_FALSE(r.db.Table);
  EXPECT_FALSE(r.db.Memo);
  EXPECT_EQ(doortest::HeaderCount(r.dir.File("VRN5.DBF")), 1u);
  // Nothing is left locked: another user can lock both files at once.
  doortest::LayerFixture other(r.dir, true);
  ASSERT_EQ(OpenDatabase(other.db, other.kit), 0);
  // LockOnce makes a single try, so a lock left behind by the ended run shows at once as an error.
  EXPECT_EQ(engine::LockTable(other.db.Table.get(), engine::LockOnce), 0);
  EXPECT_EQ(engine::LockMemoFile(other.db.Memo.get(), engine::LockOnce), 0);
}

TEST(Startup, DataAndDoorFoldersOfAnyLength) {
  // A deep data folder and a deep node folder, as boards and mount points make them.
  DoorRun r;
  std::string deep = r.dir.Dir() + "srv/bbs/nodes/node12/";
  // Eight folders of 30 letters and a slash add 248 characters to the 21 before them. The path is
  // then longer than 255 characters although each single name is well within what a file system
  // takes.
  for (int i = 0; i < 8; ++i) deep += std::string(30, char('a' + i)) + "/";
  std::filesystem::create_directories(deep + "log");
  std::string why;
  ASSERT_EQ(tools::CreateEmptyLog(deep + "log", why), 0) << why;
  // Written by hand because Config would put both folders at the top of the temporary one. The
  // configuration itself stays there, where FindConfigFile looks.
  doortest::WriteBytes(r.dir.File("Vrn5s.CFG"), doortest::ConfigText("T", deep + "log/", "D", deep));
  doortest::WriteBytes(deep + "DOOR.SYS", doortest::DropFileText("JOHN SMITH", "SECRET", "03/14/91"));
  vor::PushKeys(r.kit, {vor::KeyEscape});
  EXPECT_EQ(r.Main(), 0) << r.s.FailureLine;
  EXPECT_EQ(r.db.DataFileName, deep + "log/Vrn5.DBF");
  EXPECT_EQ(r.db.MemoFileName, deep + "log/Vrn5.DBT");
  EXPECT_EQ(r.s.CallerName, "JOHN SMITH");
}

TEST(Startup, DirectoryLineTooLongForAPathIsRefusedNamingTheLine) {
  for (int line : {2, 7}) {
    DoorRun r;
    doortest::MakeEmptyLog(r.dir);
    // PATH_MAX is 4096 on Linux and counts the closing zero byte, which leaves the 4095 characters
    // the message speaks of. The folder before the x's puts the line over that limit.
    const std::string tooLong = r.dir.Dir() + std::string(PATH_MAX, 'x') + "/";
    doortest::WriteBytes(r.dir.File("Vrn5s.CFG"),
                         doortest::ConfigText("T", line == 2 ? tooLong : r.dir.Dir(), "D",
                                              line == 7 ? tooLong : r.dir.Dir()));
    r.DropFile("JOHN SMITH", "SECRET", "03/14/91");
    EXPECT_EQ(r.Main(), 1) << line;
    const std::string n = std::to_string(line);
    EXPECT_TRUE(Contains(r.Console(), "\a\r\nLoading Stopped!  Line " + n +
                                          " of Vrn5s.CFG is too long for a path.\r\n"))
        << r.Console();
    EXPECT_EQ(r.s.FailureLine, r.dir.File("Vrn5s.CFG") + ": line " + n +
                                   " is longer than a path may be (4095 characters with the file name)");
    EXPECT_FALSE(Contains(r.Console(), "Vorlan ver"));
  }
}

// A missing folder gives error 3 and is named itself; a missing file in a folder that exists gives
// error 2, as in LogThatCannotBeOpened.
TEST(Startup, MissingDataFolderIsNamedAsSuch) {
  DoorRun r;
  doortest::WriteBytes(r.dir.File("Vrn5s.CFG"), doortest::ConfigText("T", r.dir.Dir() + "nolog/", ""));
  EXPECT_EQ(r.Main(), 1);
  EXPECT_EQ(r.s.FailureLine, r.dir.Dir() + "nolog/Vrn5.DBF: the folder " + r.dir.Dir() +
                                 "nolog/ does not exist (error 3)");
}

TEST(Startup, LogTheUserMayReadButNotWriteIsSaidSo) {
  // The file system refuses to open the data (or memo) file for writing, as it does for
  // a user outside the log's group; reading it is allowed.
  for (const char* refused : {"VRN5.DBF", "VRN5.DBT"}) {
    engine::FileSeam base = engine::RealFileSeam();
    engine::FileSeam seam = base;
    seam.Open = [base, refused](const char* path, int flags, mode_t mode) {
      // Matches the name as it is on disk, in capitals, although the failure line below spells it
      // Vrn5. The flags are tested so that an open for reading still succeeds, which is what
      // separates this message from a plain refusal.
      if (std::string(path).ends_with(refused) && (flags & (O_WRONLY | O_RDWR))) {
        errno = EACCES;
        return -1;
      }
      return base.Open(path, flags, mode);
    };
    engine::ScopedFileSeam scoped(seam);
    DoorRun r;
    doortest::MakeEmptyLog(r.dir);
    r.Config("N");
    std::string boxShown;
    auto sleep = r.kit.backEnd.sleep;
    r.kit.backEnd.sleep = [&](vor::ScreenKit& k, int ms) {
      // Takes the error number from row 15 and the explanation from row 17 while the box stands
      // for its three seconds.
      if (ms == 3000) boxShown = vor::TextAt(k, 15, 27, 10) + "|" + vor::TextAt(k, 17, 21, 39);
      sleep(k, ms);
    };
    EXPECT_EQ(r.Main(), 1) << refused;
    EXPECT_EQ(boxShown, " Error #5.|You may read this log but not write it.") << refused;
    const std::string file = std::string(refused) == "VRN5.DBF" ? "Vrn5.DBF" : "Vrn5.DBT";
    EXPECT_EQ(r.s.FailureLine, r.dir.Dir() + file +
                                   ": you may read it but not write it (Permission denied) (error 5)")
        << refused;
  }
}
