// The configuration file reader: line ends, cut lengths, colour and mode lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "vorlan/config_file.h"
#include "vorlan/config_search.h"
#include "vorlan/session.h"
#include "tests/common/test_files.h"

using namespace door;

namespace {

std::vector<std::string> ReadAll(std::string_view bytes, int lines) {
  LineReader r{bytes, 0};
  std::vector<std::string> out;
  for (int i = 0; i < lines; ++i) out.push_back(ReadConfigLine(r));
  return out;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\r\n";
  return s;
}

}  // namespace

TEST(ReadConfigLine, LineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  } cases[] = {
      {"cr lf", "ab\r\ncd\r\n", {"ab", "cd", ""}},
      {"lone lf", "ab\ncd\n", {"ab", "cd", ""}},
      {"mixed", "ab\ncd\r\nef", {"ab", "cd", "ef"}},
      // Only a line feed after a carriage return belongs to the line end.
      {"cr then other byte", "ab\rXcd\r\n", {"ab", "Xcd", ""}},
      {"cr cr is an empty line", "ab\r\rcd\r\n", {"ab", "", "cd", ""}},
      {"cr-only file", "Title\rdata/\rGeneral\r", {"Title", "data/", "General", ""}},
      {"lf cr", "ab\n\rcd", {"ab", "", "cd"}},
      {"cr at end of file", "ab\r", {"ab", ""}},
      {"empty lines", "\r\n\n\r\nz", {"", "", "", "z"}},
      {"past the end", "", {"", ""}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, static_cast<int>(c.want.size())), c.want) << c.name;
  }
}

TEST(ReadConfigLine, LongLineCutTo80ButConsumed) {
  const std::string bytes = std::string(100, 'x') + "\r\nnext\r\n";
  LineReader r{bytes, 0};
  EXPECT_EQ(ReadConfigLine(r), std::string(80, 'x'));
  EXPECT_EQ(ReadConfigLine(r), "next");
}

TEST(ParseModeLine, Table) {
  struct Case {
    const char* line;
    ModeFlags want;  // Mono, File, Shared, Door, Owner
  } cases[] = {
      {"MND", {true, false, true, true, false}},
      {"mnd", {true, false, true, true, false}},
      {"M", {true, false, false, false, false}},
      {"C", {false, true, false, false, false}},
      {"N", {false, false, true, false, false}},
      {"D", {false, false, false, true, false}},
      {"O", {false, false, false, false, true}},
      {"co", {false, true, false, false, true}},
      {"CND", {false, true, true, true, false}},
      {"MNO", {true, false, true, false, true}},
      {"CNO", {false, true, true, false, true}},
      {"DN", {}},          // only ND is in the table
      {"MC", {}},
      {"N D", {false, false, true, false, false}},  // first found at position 5
      {" D", {}},          // first found at position 6
      {"ND ", {false, false, true, true, false}},   // the blank after ND matches
      {"", {}},
      {"X", {}},
      {"M C N D O", {true, false, false, false, false}},
      // Cut to 8 before the search: "M C N D " is found at position 1.
      {"M C N D O MN", {true, false, false, false, false}},
      {"MN CN MDX", {true, false, true, false, false}},  // "MN CN MD" is at 11
  };
  for (auto& c : cases) EXPECT_EQ(ParseModeLine(c.line), c.want) << '"' << c.line << '"';
}

TEST(ParseColourLine, Groups) {
  struct Case {
    const char* line;
    int header, normal, highlight, alert;
  } cases[] = {
      {"112 007 015 012", 112, 7, 15, 12},
      {" 30,  7, 14,  4", 30, 7, 14, 4},      // blanks around, any separator
      {"1  |2  |3  |4  ", 1, 2, 3, 4},
      {"368 263 271 268", 112, 7, 15, 12},    // low byte of each
      {"-1  007 015 012", 255, 7, 15, 12},
      {"abc 007 x15", 112, 7, 15, 15},        // not numbers: the defaults stay
      {"031", 31, 7, 15, 15},                 // missing groups: defaults
      {"", 112, 7, 15, 15},
      {"    007        ", 112, 7, 15, 15},    // an all-blank group is no number
  };
  for (auto& c : cases) {
    const ConfiguredColours got = ParseColourLine(c.line);
    EXPECT_EQ(got.HeaderAttr, c.header) << c.line;
    EXPECT_EQ(got.NormalAttr, c.normal) << c.line;
    EXPECT_EQ(got.HighlightAttr, c.highlight) << c.line;
    EXPECT_EQ(got.AlertAttr, c.alert) << c.line;
  }
}

TEST(ApplyConfiguration, ItemsCutToTheirLengths) {
  std::vector<std::string> lines = {
      std::string(40, 'T'), std::string(31, 'D'), std::string(30, 'a'), std::string(20, 'b'),
      "031 023 014 079 999", "cnoXXXXXXX", std::string(25, 'E')};
  for (int i = 0; i < kFieldLabelCount; ++i) lines.push_back(std::string(20, char('A' + i)));
  lines.push_back("line 24 has no effect");
  Session s;
  ApplyConfiguration(s, CrLf(lines));
  EXPECT_EQ(s.LogTitle, std::string(35, 'T'));
  EXPECT_EQ(s.DataDirectory, std::string(31, 'D'));  // a path: never cut
  EXPECT_EQ(s.FieldDefaults[0], std::string(22, 'a'));
  EXPECT_EQ(s.FieldDefaults[1], std::string(12, 'b'));
  EXPECT_EQ(s.ConfigHeaderAttr, 31);
  EXPECT_EQ(s.ConfigNormalAttr, 23);
  EXPECT_EQ(s.ConfigHighlightAttr, 14);
  EXPECT_EQ(s.ConfigAlertAttr, 79);
  EXPECT_FALSE(s.MonoColours || s.SharedMode || s.DoorMode);  // "CNOXXXXX" is not found
  EXPECT_EQ(s.DoorDirectory, std::string(25, 'E'));
  for (int i = 0; i < kFieldLabelCount; ++i)
    EXPECT_EQ(s.FieldLabels[i], std::string(kFieldLabelLengths[i], char('A' + i))) << i;
}

TEST(ApplyConfiguration, LinuxLineEndsAndShortFile) {
  // Written by a Linux editor, and only seven lines long: the labels are empty.
  Session s;
  ApplyConfiguration(s, "My Log\n/srv/log/\nGeneral\nOpen\n\nND\n/bbs/node1/\n");
  EXPECT_EQ(s.LogTitle, "My Log");
  EXPECT_EQ(s.DataDirectory, "/srv/log/");
  EXPECT_EQ(s.FieldDefaults[1], "Open");
  EXPECT_TRUE(s.SharedMode && s.DoorMode);
  EXPECT_EQ(s.DoorDirectory, "/bbs/node1/");
  EXPECT_EQ(s.ConfigNormalAttr, 7);
  for (auto& l : s.FieldLabels) EXPECT_EQ(l, "");
}

TEST(ApplyConfiguration, NothingTrimmed) {
  Session s;
  ApplyConfiguration(s, CrLf({"  Title  ", "dir/ "}));
  EXPECT_EQ(s.LogTitle, "  Title  ");
  EXPECT_EQ(s.DataDirectory, "dir/ ");
}

TEST(ApplyConfiguration, DirectoryLinesTakeAnyPathTheSystemTakes) {
  // The longest directory that leaves room for the file name within PATH_MAX, and one
  // more character; line 7 counts only in door mode, where DOOR.SYS is read.
  const std::string fits(PATH_MAX - 1 - 8, 'd'), tooLong(PATH_MAX - 8, 'd');
  struct Case {
    const char* name;
    std::string line2, modes, line7;
    int tooLongLine;
  } cases[] = {
      {"deep data folder", "/srv/bbs/nodes/node12/" + std::string(200, 'x') + "/", "", "", 0},
      {"longest data folder", fits, "", "", 0},
      {"data folder too long", tooLong, "", "", 2},
      {"longest door folder", "", "D", fits, 0},
      {"door folder too long", "", "ND", tooLong, 7},
      {"door folder too long, no door", "", "N", tooLong, 0},
      {"both too long: the first named", tooLong, "D", tooLong, 2},
  };
  for (const Case& c : cases) {
    Session s;
    const ConfigProblems p = ApplyConfiguration(s, CrLf({"T", c.line2, "", "", "", c.modes, c.line7, "Label"}));
    EXPECT_EQ(p.TooLongLine, c.tooLongLine) << c.name;
    EXPECT_EQ(s.DataDirectory, c.line2.substr(0, PATH_MAX)) << c.name;
    EXPECT_EQ(s.DoorDirectory, c.line7.substr(0, PATH_MAX)) << c.name;
    EXPECT_EQ(s.FieldLabels[0], "Label") << c.name << ": the long line was consumed whole";
  }
  // A line far past PATH_MAX is still read to its end.
  Session s;
  const std::string huge(3 * PATH_MAX, 'h');
  EXPECT_EQ(ApplyConfiguration(s, CrLf({"T", huge, "next"})).TooLongLine, 2);
  EXPECT_EQ(s.FieldDefaults[0], "next");
}

TEST(ApplyConfiguration, ModeLineThatNamesNoModeIsReported) {
  struct Case {
    const char* line;
    std::string unknown;  // what is reported
  } cases[] = {
      {"DN", "DN"}, {"MC", "MC"}, {" D", " D"}, {"X", "X"}, {"dn", "dn"},
      {"NDX ND ND", "NDX ND N"},  // cut to 8 first
      {"ND", ""}, {"nd", ""}, {"N D", ""}, {"ND ", ""}, {"CND", ""},
      {"", ""}, {"   ", ""},  // empty, or blanks only: no mode asked for
  };
  for (const Case& c : cases) {
    Session s;
    const ConfigProblems p = ApplyConfiguration(s, CrLf({"T", "", "", "", "", c.line}));
    EXPECT_EQ(p.UnknownMode, c.unknown) << '"' << c.line << '"';
    EXPECT_EQ(ModeLineUnknown(c.line), !c.unknown.empty()) << '"' << c.line << '"';
    if (!c.unknown.empty()) {
      EXPECT_FALSE(s.DoorMode || s.SharedMode || s.MonoColours || s.FileColours || s.OwnerOverride);
    }
  }
}

TEST(ConfigSearch, OrderWithTheSystemFolderLast) {
  testfiles::TempDir root;
  for (const char* d : {"cwd", "prog", "p1", "p2", "etc"})
    std::filesystem::create_directory(root.File(d));
  const std::string prog = root.File("prog"), etc = root.File("etc");
  const std::string path = root.File("p1") + "::" + root.File("p2");
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(root.File("cwd").c_str()), 0);
  auto find = [&] { return FindConfigFile("Vrn5s.CFG", prog, path, etc); };
  EXPECT_EQ(find(), "");
  std::filesystem::create_directory(etc + "/Vrn5s.CFG");  // a folder is no configuration
  EXPECT_EQ(find(), "");
  std::filesystem::remove(etc + "/Vrn5s.CFG");
  // Each step, from the last to the first, wins over the ones after it.
  struct Step {
    std::string file, found;
  } steps[] = {
      {etc + "/vrn5s.cfg", etc + "/vrn5s.cfg"},  // the system folder, any letter case
      {"VRN5S.CFG", "VRN5S.CFG"},                // the current folder, another letter case
      {root.File("p2") + "/Vrn5s.CFG", root.File("p2") + "/Vrn5s.CFG"},
      {root.File("p1") + "/Vrn5s.CFG", root.File("p1") + "/Vrn5s.CFG"},
      {prog + "/Vrn5s.CFG", prog + "/Vrn5s.CFG"},
      {"Vrn5s.CFG", "Vrn5s.CFG"},
  };
  for (const Step& step : steps) {
    testfiles::WriteBytes(step.file, "T\n");
    EXPECT_EQ(find(), step.found) << step.file;
  }
  EXPECT_EQ(FindConfigFile("Vrn5s.CFG", prog, path, ""), "Vrn5s.CFG");
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_STREQ(SystemConfigDir(), "/etc/vorlan");
}

TEST(ConfigSearch, NotFoundLineNamesEveryFolderOnce) {
  const std::vector<std::string> folders =
      ConfigSearchFolders("/home/ann/log", "/usr/bin", "/usr/local/bin::/usr/bin:/bin", "/etc/vorlan");
  EXPECT_EQ(folders, (std::vector<std::string>{"/home/ann/log", "/usr/bin", "/usr/local/bin",
                                                "/bin", "/etc/vorlan"}));
  EXPECT_EQ(ConfigNotFoundLine("Vrn5s.CFG", folders),
            "Vrn5s.CFG not found; looked in /home/ann/log (current folder, any letter case), "
            "/usr/bin, /usr/local/bin, /bin, /etc/vorlan");
  EXPECT_EQ(ConfigSearchFolders("/w", "", "", "/etc/vorlan"),
            (std::vector<std::string>{"/w", "/etc/vorlan"}));  // program folder unknown
}

TEST(ConfigSearch, OpenFailureReasonNamesAMissingFolder) {
  testfiles::TempDir d;
  testfiles::WriteBytes(d.File("plain"), "x");
  struct Case {
    std::string path;
    int osError;
    std::string want;
  } cases[] = {
      {d.File("nolog/Vrn5.DBF"), ENOTDIR, "the folder " + d.File("nolog/") + " does not exist"},
      {d.File("a/b/Vrn5.DBF"), ENOENT, "the folder " + d.File("a/b/") + " does not exist"},
      {d.File("Vrn5.DBF"), ENOENT, "No such file or directory"},  // the folder is there
      {d.File("plain/Vrn5.DBF"), ENOTDIR, "Not a directory"},     // it really is no folder
      {d.File("Vrn5.DBF"), EACCES, "Permission denied"},
      {"Vrn5.DBF", ENOENT, "No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenFailureReason(c.path, c.osError), c.want) << c.path;
}
