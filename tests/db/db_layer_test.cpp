// The program database layer on real files, single-user and shared: append, read,
// save, refused save, delete, the error boxes, opening, memo lines and the field places.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "db/db_layer.h"
#include "vorlan/record_display.h"
#include "tests/engine/engine_fixture.h"
#include "screen/text_ops.h"

#include "tests/db/db_test_support.h"

using namespace door;
using namespace dbtest;

// Drives the database layer through the calls a session makes: open, append, read, save, delete
// and close, each on a fresh log in a temporary directory. LayerFixture carries one session's
// state, so a test fills LogEntry and MemoRef, calls the layer and then looks at the fields, the
// bytes on disk and the text on the test screen. Tests on LayerModes run twice, single-user and
// shared, and must give the same results in both. The plain tests at the end need one mode or no
// files at all. A memo is reached in two steps: a record read fills LogEntry[MEMOFLD], and that
// reference must be copied to MemoRef before ReadMemo.
class LayerModes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { doortest::MakeEmptyLog(dir); }
  TempDir dir;
};

// The parameter is handed to LayerFixture as its shared flag; the generated names tell in a
// failure report which mode broke.
INSTANTIATE_TEST_SUITE_P(Layer, LayerModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "SingleUser"; });

// Follows two appends from the counters in memory to the header on disk. The memo references are
// text, right-aligned in ten columns, so block 1 reads as nine spaces and a 1.
TEST_P(LayerModes, AppendReadAndCounters) {
  LayerFixture f(dir, GetParam());
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("alpha", "line one\r\nline two"), 0);
  EXPECT_EQ(f.db.CurrentRecNo, 1);
  EXPECT_EQ(f.db.LogEntry[MEMOFLD], "         1");
  ASSERT_EQ(f.Append("beta"), 0);  // an empty memo still takes a block of its own
  EXPECT_EQ(f.db.CurrentRecNo, 2);
  EXPECT_EQ(f.db.MemoRef, "         2");
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 2u);

  // Emptied first, so that the values checked below can have come from the read alone and not from
  // the append.
  f.db.LogEntry.Clear();
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.RecordStatus, 0);
  EXPECT_EQ(f.db.LogEntry[FN01], Padded("alpha", 22));  // the full field width
  EXPECT_EQ(f.db.LogEntry[STARTDATE], "03/14/91");
  EXPECT_EQ(f.db.LogEntry[FN17], std::string(40, ' '));
  EXPECT_EQ(f.db.SavedRecord, f.db.RecordBuffer);
  EXPECT_EQ(vor::TextAt(f.kit, 1, 3, 13), "TotalRec#   2");
  EXPECT_EQ(vor::TextAt(f.kit, 1, 67, 12), "ReadRec#   1");

  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  EXPECT_EQ(f.Memo(), "line one\r\nline two");
  EXPECT_FALSE(f.db.DbBusy);
  EXPECT_EQ(CloseDatabase(f.db, f.kit), 0);
  // Closing must leave the count in the header as the appends wrote it.
  EXPECT_EQ(doortest::HeaderCount(dir.File("VRN5.DBF")), 2u);
}

// Record 1 has its memo in block 1 and record 2 in block 2, so a memo of record 1 that outgrows
// its block has no room to spread without overwriting its neighbour.
TEST_P(LayerModes, SaveRewritesInPlaceOrInNewBlocks) {
  LayerFixture f(dir, GetParam());
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("one", "first memo"), 0);
  ASSERT_EQ(f.Append("two", "second memo"), 0);

  // Unchanged block count: the memo goes back into its own block, MEMOFLD stays.
  ASSERT_EQ(f.Read(1), 0);
  f.db.LogEntry.Set(FN02, "edited");
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
  f.SetMemo("short");
  // The text does differ here; the flag stays false because the old and the new memo both fit one
  // block.
  f.db.MemoChanged = false;
  ASSERT_EQ(SaveEntry(f.db, f.kit), 0);
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.LogEntry[FN02], Padded("edited", 12));
  EXPECT_EQ(f.db.LogEntry[MEMOFLD], "         1");
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  EXPECT_EQ(f.Memo(), "short");

  // A memo that needs more blocks: new blocks at the end, MEMOFLD changes.
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(PutEntryToBuffer(f.db, f.kit), 0);
  // 600 characters do not fit one block of 512 bytes. Blocks 1 and 2 are taken, so the new memo
  // starts at block 3, which is the reference expected below.
  f.SetMemo(std::string(600, 'm'));
  f.db.MemoChanged = true;
  ASSERT_EQ(SaveEntry(f.db, f.kit), 0);
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.LogEntry[MEMOFLD], "         3");
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  EXPECT_EQ(f.Memo(), std::string(600, 'm'));
  ASSERT_EQ(f.Read(2), 0);  // the neighbour is untouched
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  EXPECT_EQ(f.Memo(), "second memo");
}

TEST_P(LayerModes, SaveRefusedWhenAnotherUserChangedOrDeletedTheRecord) {
  for (bool deleteIt : {false, true}) {
    // Each pass gets a log of its own; the record deleted or changed in one pass must not be there
    // in the next.
    TempDir d;
    doortest::MakeEmptyLog(d);
    LayerFixture me(d, GetParam()), other(d, GetParam());
    ASSERT_EQ(OpenDatabase(me.db, me.kit), 0);
    ASSERT_EQ(me.Append("mine", "memo"), 0);
    // This read fixes what the first user was shown. The other user's change comes after it, which
    // makes the first user's copy out of date.
    ASSERT_EQ(me.Read(1), 0);
    ASSERT_EQ(OpenDatabase(other.db, other.kit), 0);

    ASSERT_EQ(other.Read(1), 0);
    if (deleteIt) {
      ASSERT_EQ(DeleteRecord(other.db, other.kit), 0);
    } else {
      other.db.LogEntry.Set(FN04, "theirs");
      other.db.MemoRef = other.db.LogEntry[MEMOFLD];
      ASSERT_EQ(PutEntryToBuffer(other.db, other.kit), 0);
      other.SetMemo("memo");
      ASSERT_EQ(SaveEntry(other.db, other.kit), 0);
    }
    // Taken after the other user's change, so an equal file afterwards proves that the refused
    // save wrote nothing to the data file.
    const std::string before = doortest::ReadBytes(d.File("VRN5.DBF"));

    // The two users edit different fields, FN04 and FN05: the record is refused as a whole, not
    // field by field.
    me.db.LogEntry.Set(FN05, "overwrite?");
    me.db.MemoRef = me.db.LogEntry[MEMOFLD];
    ASSERT_EQ(PutEntryToBuffer(me.db, me.kit), 0);
    me.SetMemo("memo");
    // A refusal is not an engine error: the call returns 0 and the box shows number 0. A caller
    // learns of it from RecordUnchanged.
    EXPECT_EQ(SaveEntry(me.db, me.kit), 0);
    EXPECT_FALSE(me.db.RecordUnchanged);
    EXPECT_EQ(vor::TextAt(me.kit, 15, 27, 10), " Error #0.");
    EXPECT_EQ(vor::TextAt(me.kit, 17, 21, 48), " Values Not Saved! Someone Changed Your Record! ");
    EXPECT_EQ(doortest::ReadBytes(d.File("VRN5.DBF")), before) << "deleted " << deleteIt;
  }
}

TEST_P(LayerModes, DeleteMarksTheRecordAndReadSkipsIt) {
  LayerFixture f(dir, GetParam());
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("first"), 0);
  ASSERT_EQ(f.Append("second"), 0);
  ASSERT_EQ(f.Read(1), 0);
  ASSERT_EQ(DeleteRecord(f.db, f.kit), 0);
  // A record starts with its delete mark, and record 1 starts right behind the header, so its mark
  // is the byte at kHeaderLength.
  EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF"))[kHeaderLength], '*');
  // Record 2 is read in between to put known values into LogEntry; the read of the deleted record
  // 1 must then leave them there and report status 1.
  ASSERT_EQ(f.Read(2), 0);
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.RecordStatus, 1);
  EXPECT_EQ(f.db.LogEntry[FN01], Padded("second", 22));  // the previous record's values stay
}

TEST_P(LayerModes, ErrorBoxes) {
  LayerFixture f(dir, GetParam());
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("only", "its memo"), 0);
  // Set so that the attribute checks below show the box taking its colours from HeaderAttr.
  f.db.HeaderAttr = 0x4E;
  const int bells = f.kit.test->bells;
  const int64_t t0 = vor::TestTime(f.kit)->monotonic;
  EXPECT_EQ(f.Read(5), engine::ErrRecordRange);
  EXPECT_EQ(vor::TextAt(f.kit, 13, 21, 22), " ERROR WITH DBF FILES ");
  EXPECT_EQ(vor::TextAt(f.kit, 15, 27, 12), " Error #502.");
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 24), " - Can`t Get the Record!");
  for (int col : {21, 42}) EXPECT_EQ(vor::AttrAt(f.kit, 13, col), 0x4E);
  EXPECT_EQ(vor::AttrAt(f.kit, 17, 21), 0x4E);
  EXPECT_EQ(f.kit.test->bells, bells + 1);
  // The box holds the screen for 3000 on the test clock, which runs without real waiting.
  EXPECT_EQ(vor::TestTime(f.kit)->monotonic - t0, 3000);

  // A memo that cannot be read leaves an empty text, not the memo read before.
  ASSERT_EQ(f.Read(1), 0);
  f.db.MemoRef = f.db.LogEntry[MEMOFLD];
  ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
  f.db.MemoRef = "  garbage!";
  EXPECT_EQ(ReadMemo(f.db, f.kit), engine::ErrFieldNotFound);
  EXPECT_EQ(f.Memo(), "");
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 29), " - Can`t Get the Memo Field! ");

  // A blank reference or block 0 is "no memo" (other dBASE tools store it so): an empty
  // memo, no box.
  for (const char* ref : {"          ", "         0", "0000000000"}) {
    // A real memo is loaded before each reference is tried; otherwise an empty text could be left
    // over from the round before.
    ASSERT_EQ(f.Read(1), 0);
    f.db.MemoRef = f.db.LogEntry[MEMOFLD];
    ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
    const int before = f.kit.test->bells;
    f.db.MemoRef = ref;
    EXPECT_EQ(ReadMemo(f.db, f.kit), 0) << '"' << ref << '"';
    EXPECT_EQ(f.Memo(), "") << '"' << ref << '"';
    EXPECT_FALSE(f.db.MemoUnread);
    EXPECT_EQ(f.kit.test->bells, before) << "no box for " << '"' << ref << '"';
  }
}

// The first message is two characters longer than the second. Without blanking, its exclamation
// mark would stay behind the second text, and " Error #555." overwritten by " Error #5." would
// read " Error #5.5.".
TEST(Layer, EachBoxBlanksWhatTheBoxBeforeLeft) {
  TempDir dir;
  LayerFixture f(dir, false);
  f.db.DbError = 555;
  ReportDbError(f.db, f.kit, " - Can`t Refresh the Database! ");
  f.db.DbError = 5;
  ReportDbError(f.db, f.kit, " Values Not Appended to DBT! ");
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 48), Padded(" Values Not Appended to DBT! ", 48));
  EXPECT_EQ(vor::TextAt(f.kit, 15, 27, 12), Padded(" Error #5.", 12));
}

// The data file is there and only the memo file is missing, so the table must not stay open when
// its partner cannot be opened.
TEST(Layer, OpenFailureLeavesNothingOpen) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  std::filesystem::remove(dir.File("VRN5.DBT"));
  LayerFixture f(dir, true);
  EXPECT_EQ(OpenDatabase(f.db, f.kit), engine::ErrFileNotFound);
  EXPECT_TRUE(f.db.OpenFailed);
  EXPECT_FALSE(f.db.Table);
  EXPECT_FALSE(f.db.Memo);
  EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 21), "Problem Opening DBF's");
  EXPECT_EQ(vor::TextAt(f.kit, 15, 27, 10), " Error #2.");
}

TEST(Layer, FilesFoundWithoutRegardToLetterCase) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);  // VRN5.DBF, VRN5.DBT; the program asks for Vrn5.DBF
  LayerFixture f(dir, false);
  f.db.DataFileName = dir.File("Vrn5.DBF");
  f.db.MemoFileName = dir.File("Vrn5.DBT");
  EXPECT_EQ(OpenDatabase(f.db, f.kit), 0);
}

TEST(Layer, MemoLinesEndAtCrLfOrALoneCrAndNeverPassTheEndMark) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Besides the line ends, the cases cover what stops a text: the end mark, a zero byte or the end
  // of the buffer. A stop right after a line end gives one more, empty line. A line of 100
  // characters is cut to 76 and the other 24 are dropped, not carried to the next line. Texts
  // holding a zero byte are built with an explicit length, since a plain literal would end there.
  const Case cases[] = {
      {"abc\r\x1A" "OTHER RECORD TEXT\x1A\x1A", {"abc", ""}},
      {"abc\r\ndef\x1A", {"abc", "def"}},
      {"one\rtwo\rthree", {"one", "two", "three"}},
      {"a\r\r\nb\x1A", {"a", "", "b"}},
      {std::string("x\r\0garbage", 10), {"x", ""}},
      {"\x1A" "after", {""}},
      {std::string(100, 'w') + "\r\nb\x1A", {std::string(76, 'w'), "b"}},
      {"0123456789abcdef\r\n01234567\x1A", {"0123456789abcdef", "01234567"}},
      {std::string("01234567\0" "89", 11), {"01234567"}},
      {"no stop at all in here", {"no stop at all in here"}},
  };
  for (const Case& c : cases) {
    DbLayer db;
    db.MemoText.assign(c.text.begin(), c.text.end());
    db.MemoCursor = 0;
    db.MemoEnd = false;
    std::vector<std::string> got;
    // The limit of 20 ends the loop even if MemoEnd is not set, and the check after it then fails
    // instead of the test hanging.
    for (int i = 0; i < 20 && !db.MemoEnd; ++i) {
      db.MemoLine.clear();
      NextMemoLine(db);
      got.push_back(db.MemoLine);
    }
    EXPECT_TRUE(db.MemoEnd);
    EXPECT_EQ(got, c.lines) << '"' << c.text << '"';
  }
}

// The field places found once per open table: a data file of another layout opened in
// the same layer is read by its own directory.
TEST(Layer, RecordsAreReadByTheFieldsOfTheTableOpenNow) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  LayerFixture f(dir, false);
  ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
  ASSERT_EQ(f.Append("first", "memo one"), 0);
  // This read uses the standard layout first, so places remembered from it would give wrong values
  // in the tables written below.
  ASSERT_EQ(f.Read(1), 0);
  EXPECT_EQ(f.db.LogEntry[FN01], Padded("first", 22));
  struct Case {
    bool withMemo;
    int16_t code;
  };
  for (const Case c : {Case{true, 0}, Case{false, engine::ErrFieldNotFound}}) {
    std::vector<enginetest::FieldSpec> fields = enginetest::LogFields();
    if (!c.withMemo) fields.pop_back();
    // Reversing the fields moves them to other offsets while names and lengths stay the same.
    std::reverse(fields.begin(), fields.end());
    // The leading space is the mark of a record that is not deleted.
    std::string record = " ";
    for (const enginetest::FieldSpec& field : fields) {
      const std::string v = field.Name == "FN01" ? "moved" : field.Name == "MEMOFLD" ? "         0"
                            : field.Name == "STOPDATE" ? "12/31/99" : "";
      record += Padded(v, field.Length);
    }
    enginetest::DbfImage image{fields, {record}};
    // The table is closed before its file is replaced, and no OpenDatabase follows: the read
    // itself has to work with the new file.
    engine::CloseTable(f.db.Table);
    doortest::WriteBytes(dir.File("VRN5.DBF"), image.Bytes());
    EXPECT_EQ(f.Read(1), c.code);
    EXPECT_EQ(f.db.LogEntry[FN01], Padded("moved", 22));
    EXPECT_EQ(f.db.LogEntry[STOPDATE], "12/31/99");
    // Without the field the read reports an error but still fills the fields it finds, and MEMOFLD
    // becomes empty instead of keeping the reference of the record before.
    EXPECT_EQ(f.db.LogEntry[MEMOFLD], c.withMemo ? "         0" : "");
  }
}
