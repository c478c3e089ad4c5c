// Reading a text file into the memo: which bytes are taken, the size limit, where the
// text goes, the files that cannot be read, and the read-in on the entry screen.
#include <gtest/gtest.h>

#include <optional>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vorlan/memo_import.h"
#include "screen/memo_editor.h"
#include "engine/file_faults.h"
#include "entry_fixture.h"

using namespace door;
using entrytest::EntryRig;

namespace {

std::string MemoOf(const DbLayer& db) {
  std::string s;
  for (uint8_t c : db.MemoText) {
    if (c == 0x1A || c == 0) break;
    s.push_back(char(c));
  }
  return s;
}

void SetMemo(DbLayer& db, const std::string& text) {
  std::fill(db.MemoText.begin(), db.MemoText.end(), 0xEE);
  std::copy(text.begin(), text.end(), db.MemoText.begin());
  db.MemoText[text.size()] = 0x1A;
}

std::string Printable(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('!' + i % 90);
  return s;
}

// Runs the test in the directory of the files, so names fit the 25-character prompt.
struct InDirectory {
  std::string Saved;
  explicit InDirectory(const std::filesystem::path& dir) {
    Saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(Saved); }
};

struct ReadInCase {
  const char* Name;
  std::string Existing;  // the memo before
  bool NewMemo;
  std::string File;
  std::string Expected;
};
void PrintTo(const ReadInCase& c, std::ostream* os) { *os << c.Name; }

class MemoReadIn : public ::testing::TestWithParam<ReadInCase> {};

}  // namespace

TEST_P(MemoReadIn, FileTextGoesIntoTheMemo) {
  const ReadInCase& c = GetParam();
  entrytest::TempDir dir;
  entrytest::WriteBytes(dir.File("in.txt"), c.File);
  DbLayer db;
  ASSERT_TRUE(ReserveMemoText(db));
  SetMemo(db, c.Existing);
  MemoPadState pad;
  pad.NewMemo = c.NewMemo;
  ASSERT_EQ(ReadFileIntoMemo(dir.File("in.txt"), db, pad), 0);
  EXPECT_EQ(MemoOf(db), c.Expected);
  EXPECT_EQ(db.MemoText[c.Expected.size()], 0x1A);
  EXPECT_EQ(db.MemoCursor, c.Expected.size() + 1);
  EXPECT_TRUE(pad.ImportDone);
  EXPECT_FALSE(pad.NewMemo);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MemoReadIn,
    ::testing::Values(
        ReadInCase{"TenThousandCharactersGive7936", "", true, Printable(10000), Printable(7936)},
        ReadInCase{"TabsAreDropped", "", true, "a\tb\r\n\tc", "ab\r\nc"},
        ReadInCase{"ControlBytesAndEndMarksDroppedHighBytesKept", "", true,
                   std::string("x\x01\x1A\0y\xE9\xFF\n", 8), "xy\xE9\xFF\r\n"},
        ReadInCase{"LoneLineEndsBecomeCrLf", "", true, "one\ntwo\rthree\r\n\n\r\rend",
                   "one\r\ntwo\r\nthree\r\n\r\n\r\n\r\nend"},
        ReadInCase{"CrLfAcrossABlockEdgeIsOneLineEnd", "", true, std::string(255, 'a') + "\r\nb",
                   std::string(255, 'a') + "\r\nb"},
        ReadInCase{"CrDroppedByteLfIsOneLineEnd", "", true, "a\r\t\nb", "a\r\nb"},
        // 5000 lone LFs: 15 blocks count 7680 as CR LF, below the limit, so a 16th block
        // comes; its 256 line ends would pass the memo, which takes the 255 that fit.
        ReadInCase{"ConvertedLineEndsCountTowardTheLimit", "", true, std::string(5000, '\n'),
                   [] {
                     std::string s;
                     for (int i = 0; i < 4095; ++i) s += "\r\n";
                     return s;
                   }()},
        ReadInCase{"AppendedBehindTheMemo", "old", false, "new", "oldnew"},
        ReadInCase{"NewMemoIsReplacedNotAppended", "stale", true, "new", "new"},
        ReadInCase{"EmptyFile", "kept", false, "", "kept"},
        // 7902 characters count 7903: below the limit, so one more block comes in whole.
        ReadInCase{"OneBlockMoreBelowTheLimit", Printable(7902), false, std::string(300, 'z'),
                   Printable(7902) + std::string(256, 'z')},
        // 7903 characters count 7904: the limit, nothing more is read.
        ReadInCase{"NothingAtTheLimit", Printable(7903), false, "zzz", Printable(7903)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MemoReadIn, ALinuxTextIsKeptWholeByThePad) {
  // 2000 lines "L<n>" LF: what the read-in takes is what the memo pad keeps and stores.
  std::string file;
  for (int i = 0; i < 2000; ++i) file += "L" + std::to_string(i) + "\n";
  entrytest::TempDir dir;
  entrytest::WriteBytes(dir.File("linux.txt"), file);
  DbLayer db;
  ASSERT_TRUE(ReserveMemoText(db));
  MemoPadState pad;
  pad.NewMemo = true;
  ASSERT_EQ(ReadFileIntoMemo(dir.File("linux.txt"), db, pad), 0);
  const std::string read = MemoOf(db);
  // Each line end counts two: the count passes 7904 with the 26th block of 256 file
  // bytes (7950), and the read-in ends there, at its own limit.
  std::string expected;
  for (char c : file.substr(0, 26 * 256))
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(read.size(), 7950u);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(pad.ImportCount, 7950);
  vor::ScreenKit kit = vor::MakeTestScreen();
  vor::PushKeys(kit, {vor::KeyEscape});
  std::span<char> buffer(reinterpret_cast<char*>(db.MemoText.data()), db.MemoText.size());
  vor::EditMemo(kit, vor::MemoSettings{}, buffer);
  EXPECT_EQ(MemoOf(db), read) << "the pad has nothing to cut";
}

TEST(MemoReadIn, FilesThatCannotBeReadLeaveTheMemoAsItWas) {
  entrytest::TempDir dir;
  entrytest::WriteBytes(dir.File("locked.txt"), "secret");
  chmod(dir.File("locked.txt").c_str(), 0);
  std::filesystem::create_directory(dir.File("folder"));
  entrytest::WriteBytes(dir.File("faulty.txt"), std::string(1000, 'f'));

  struct Case {
    const char* Name;
    std::string Path;
    bool Fault;
  } cases[] = {
      {"missing", dir.File("missing.txt"), false},
      {"folder", dir.File("folder"), false},
      {"no permission", dir.File("locked.txt"), false},
      {"read error", dir.File("faulty.txt"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (std::string(c.Name) == "no permission" && geteuid() == 0) continue;  // root reads all
    DbLayer db;
    ASSERT_TRUE(ReserveMemoText(db));
    SetMemo(db, "before");
    MemoPadState pad;
    engine::FaultPlan plan;
    plan.FailAt[engine::FaultPlan::Read] = 2;  // the second block
    std::optional<engine::ScopedFileSeam> seam;
    if (c.Fault) seam.emplace(engine::FaultingFileSeam(plan));
    EXPECT_NE(ReadFileIntoMemo(c.Path, db, pad), 0);
    EXPECT_EQ(MemoOf(db), "before");
    EXPECT_FALSE(pad.ImportDone);
  }
}

TEST(MemoReadIn, ReadOnlyFileAndOtherLetterCaseAreRead) {
  entrytest::TempDir dir;
  entrytest::WriteBytes(dir.File("notes.txt"), "read only");
  chmod(dir.File("notes.txt").c_str(), 0444);
  DbLayer db;
  ASSERT_TRUE(ReserveMemoText(db));
  MemoPadState pad;
  pad.NewMemo = true;
  // Root may open a read-only file for writing anyway: look at how it was opened too.
  engine::FileSeam seam = engine::RealFileSeam();
  std::vector<int> modes;
  seam.Open = [&modes, open = seam.Open](const char* path, int flags, mode_t mode) {
    modes.push_back(flags & O_ACCMODE);
    return open(path, flags, mode);
  };
  {
    engine::ScopedFileSeam scoped(seam);
    ASSERT_EQ(ReadFileIntoMemo(dir.File("NOTES.TXT"), db, pad), 0);
  }
  EXPECT_EQ(MemoOf(db), "read only");
  EXPECT_EQ(modes, std::vector<int>{O_RDONLY});
}

TEST(EntryReadIn, FileReadOnTheScreenOpensThePadAndIsSaved) {
  EntryRig rig;
  InDirectory here(rig.Dir.Path);
  entrytest::WriteBytes("report.txt", entrytest::CrLf({"from the file", "second line"}));
  rig.Keys({vor::KeyCtrlR});
  rig.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(rig.At(10, 16, 24), " Enter the import file: ");
    EXPECT_EQ(vor::AttrAt(k, 10, 16), rig.S.HighlightAttr);
    vor::PushText(k, "report.txt");
    vor::PushKeys(k, {vor::KeyEnter});
  });
  rig.Then([&](vor::ScreenKit& k) {
    // The pad shows the text, and the divider is whole again.
    EXPECT_EQ(rig.At(11, 3, 13), "from the file");
    EXPECT_EQ(rig.At(10, 29, 14), "< MEMO FIELD >");
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  rig.Run();
  ASSERT_EQ(rig.RecordCount(), 1u);
  EXPECT_EQ(rig.Memo(1), entrytest::CrLf({"from the file", "second line"}));
}

TEST(EntryReadIn, UnknownNameAsksAgainAndEscapeChangesNothing) {
  EntryRig rig;
  InDirectory here(rig.Dir.Path);
  rig.Keys({vor::KeyCtrlR});
  rig.Type("nosuch.txt");
  rig.Keys({vor::KeyEnter});
  rig.Then([&](vor::ScreenKit& k) {
    // Asked again, with an empty name.
    EXPECT_EQ(rig.At(10, 16, 24), " Enter the import file: ");
    EXPECT_EQ(rig.At(10, 40, 10), std::string(10, ' '));
    vor::PushKeys(k, {vor::KeyEscape});
    vor::PushText(k, "Q");  // back on the same field
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  std::string row10;
  auto sleep = rig.Kit.backEnd.sleep;
  rig.Kit.backEnd.sleep = [&](vor::ScreenKit& k, int ms) {
    if (ms == 2000 && row10.empty()) row10 = vor::TextAt(k, 10, 16, 49);
    sleep(k, ms);
  };
  rig.Run();
  EXPECT_EQ(row10, std::string(16, ' ') + "FILE NOT FOUND!" + std::string(18, ' '));
  ASSERT_EQ(rig.RecordCount(), 1u);
  EXPECT_EQ(rig.Record(1)[FN01], "GeneralQ");
  EXPECT_EQ(rig.Memo(1), "");
}

TEST(EntryReadIn, TwoReadInsAppendAndALongFileStopsAtTheLimit) {
  EntryRig rig;
  InDirectory here(rig.Dir.Path);
  entrytest::WriteBytes("one.txt", "first part;");
  entrytest::WriteBytes("two.txt", Printable(10000));
  rig.Keys({vor::KeyCtrlR});
  rig.Type("one.txt");
  rig.Keys({vor::KeyEnter});
  rig.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {vor::KeyEscape, vor::KeyCtrlR}); });
  rig.Then([](vor::ScreenKit& k) {
    vor::PushText(k, "two.txt");
    vor::PushKeys(k, {vor::KeyEnter});
  });
  rig.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {vor::KeyCtrlEnter}); });
  rig.Run();
  const std::string memo = rig.Memo(1);
  // "first part;" counts 12 with its end mark; 31 blocks reach 7948, so 7936 characters
  // of the second file follow.
  EXPECT_EQ(memo, "first part;" + Printable(7936));
}

TEST(EntryReadIn, RevisedMemoGetsTheFileBehindIt) {
  EntryRig rig;
  InDirectory here(rig.Dir.Path);
  entrytest::WriteBytes("more.txt", " and more");
  rig.Seed("old", "old memo");
  rig.HandOver(1);
  rig.Keys({vor::KeyCtrlR});
  rig.Type("more.txt");
  rig.Keys({vor::KeyEnter, vor::KeyCtrlEnter, 0x1372 /* r */});
  rig.Run();
  EXPECT_EQ(rig.Memo(1), "old memo and more");
}

TEST(EntryReadIn, DoorModeCtrlRDoesNothing) {
  EntryRig rig({.Door = true});
  InDirectory here(rig.Dir.Path);
  entrytest::WriteBytes("door.txt", "never read");
  rig.Keys({vor::KeyCtrlR});
  rig.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(rig.At(10, 29, 14), "< MEMO FIELD >");  // no prompt
    vor::PushText(k, "door.txt");  // typed into FN01, still the field being edited
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  rig.Run();
  EXPECT_EQ(rig.Record(1)[FN01], "Generaldoor.txt");
  EXPECT_EQ(rig.Memo(1), "");
}
