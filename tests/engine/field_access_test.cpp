// Field access by name on the log table.
#include "engine/dbf_table.h"
#include "engine_fixture.h"

using namespace engine;
using namespace enginetest;

namespace {

// Each test gets its own directory and a freshly opened table, then puts, gets or looks up fields
// by name in a record buffer held in memory. The table gives the layout and Rec holds the bytes,
// so the checks look straight into Rec at known offsets. Rec starts full of 'x', which lets a byte
// written outside the named field show up.
struct FieldAccess : ::testing::Test {
  TempDir Dir;
  TablePtr Table;
  std::vector<uint8_t> Rec = std::vector<uint8_t>(431, 'x');
  void SetUp() override {
    DbfImage img;
    img.Fields = LogFields();
    img.Fields.push_back({"lower", 3});  // stored in lower case, as other tools write it
    img.Fields.push_back({"LONGFIELDN", 2});
    WriteBytes(Dir.File("T.DBF"), img.Bytes());
    ASSERT_EQ(OpenTable(Dir.File("T.DBF"), 0, Table), 0);
    // The log fields and the delete flag take 431 bytes; the two added fields need 3 + 2 more, so
    // Rec grows to 436.
    Rec.resize(Table->RecordLength(), 'x');
  }
};

TEST_F(FieldAccess, GetGivesTheWholeFieldWithTrailingBlanks) {
  char type = 0;
  std::string v;
  ASSERT_EQ(PutField(Table.get(), "FN01", type, Rec, "Hello"), 0);
  EXPECT_EQ(GetField(Table.get(), "FN01", type, Rec, v), 0);
  EXPECT_EQ(v, "Hello" + std::string(17, ' '));
  EXPECT_EQ(type, 'C');
  EXPECT_EQ(Rec[0], 'x');    // the delete flag is not a field
  // FN01 covers bytes 1 to 22, so byte 23 is the first that an overlong blank fill would hit.
  EXPECT_EQ(Rec[23], 'x');   // FN02 untouched
}

TEST_F(FieldAccess, PutCutsAndBlankFills) {
  char type;
  std::string v;
  ASSERT_EQ(PutField(Table.get(), "FN01", type, Rec, std::string(30, 'A') + "tail"), 0);
  GetField(Table.get(), "FN01", type, Rec, v);
  EXPECT_EQ(v, std::string(22, 'A'));
  EXPECT_EQ(Rec[23], 'x');
  ASSERT_EQ(PutField(Table.get(), "FN01", type, Rec, ""), 0);
  GetField(Table.get(), "FN01", type, Rec, v);
  EXPECT_EQ(v, std::string(22, ' '));
  ASSERT_EQ(PutField(Table.get(), "MEMOFLD", type, Rec, "         7"), 0);
  EXPECT_EQ(type, 'M');
  // The fields before MEMOFLD add up to 420 bytes; with the delete flag it starts at 421.
  EXPECT_EQ(AsText(Rec).substr(421, 10), "         7");
}

// Only the first ten characters count: ElapseTimeXYZ becomes ELAPSETIME, field 22. Shorter names
// must match in full, so neither "lowe" nor "lowerx" finds "lower".
TEST_F(FieldAccess, NamesMatchWhateverTheirCaseAndCutAtTen) {
  struct Case {
    const char* name;
    uint16_t number;  // 0: not found
  } cases[] = {
      {"fn01", 1},          {"FN01", 1},           {"ElapseTimeXYZ", 22}, {"LONGFIELDNAME", 25},
      {"lower", 24},        {"LOWER", 24},         {"Lower", 24},         {"lowe", 0},
      {"lowerx", 0},        {"FN1", 0},
  };
  for (const Case& c : cases) {
    char type;
    uint16_t len, dec, off, num;
    EXPECT_EQ(FindField(Table.get(), c.name, type, len, dec, off, num),
              c.number == 0 ? ErrFieldNotFound : 0)
        << c.name;
    EXPECT_EQ(num, c.number) << c.name;
  }
  // The directory keeps the name as the file spells it.
  EXPECT_EQ(Table->FieldDir[23].Name, "lower");
}

TEST_F(FieldAccess, UnknownNameChangesNothing) {
  const std::vector<uint8_t> before = Rec;
  char type;
  std::string v = "old";
  EXPECT_EQ(PutField(Table.get(), "NOSUCH", type, Rec, "text"), ErrFieldNotFound);
  EXPECT_EQ(Rec, before);
  EXPECT_EQ(GetField(Table.get(), "NOSUCH", type, Rec, v), ErrFieldNotFound);
  // A failed get empties the string, so an old value can't pass for the field's.
  EXPECT_EQ(v, "");
}

TEST_F(FieldAccess, ShortRecordBufferIsRefused) {
  std::vector<uint8_t> small(100, 'y');
  char type;
  std::string v;
  // MEMOFLD lies at 421 to 430, beyond these 100 bytes, while FN01 ends at 22 and still fits.
  EXPECT_EQ(PutField(Table.get(), "MEMOFLD", type, small, "1"), ErrBufferTooSmall);
  EXPECT_EQ(GetField(Table.get(), "MEMOFLD", type, small, v), ErrBufferTooSmall);
  EXPECT_EQ(AsText(small), std::string(100, 'y'));
  EXPECT_EQ(PutField(Table.get(), "FN01", type, small, "ok"), 0);  // lies inside it
}

}  // namespace
