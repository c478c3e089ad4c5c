// Opening data files: what opens, what is refused with which code, and that a refusal
// leaves no handle and no open file behind.
#include "engine/dbf_table.h"
#include "engine/db_errors.h"
#include "engine_fixture.h"

using namespace engine;
using namespace enginetest;

namespace {

TEST(OpenTable, AcceptsBothVersionBytesAndRefusesOthers) {
  struct Case {
    uint8_t version;
    int16_t code;
  };
  for (Case c : {Case{0x03, 0}, Case{0x83, 0}, Case{0x30, ErrBadVersion}, Case{0xF5, ErrBadVersion}}) {
    TempDir dir;
    DbfImage img;
    img.Fields = LogFields();
    img.Version = c.version;
    WriteBytes(dir.File("VRN5.DBF"), img.Bytes());
    // Counted after the image is written and just before the open, so a difference can only come
    // from OpenTable.
    const int fds = OpenDescriptorCount();
    TablePtr t;
    EXPECT_EQ(OpenTable(dir.File("VRN5.DBF"), 0, t), c.code) << int(c.version);
    EXPECT_EQ(t != nullptr, c.code == 0);
    if (c.code != 0) {
      EXPECT_EQ(OpenDescriptorCount(), fds) << "refused open left a file open";
    }
    if (t) {
      EXPECT_EQ(t->Marker, TableOpenMark);
      EXPECT_EQ(t->FieldCount, 23);
      // One byte for the deletion mark plus 430 bytes of fields.
      EXPECT_EQ(t->RecordLength(), 431);
      EXPECT_EQ(CloseTable(t), 0);
      // CloseTable also empties the caller's pointer, so the closed handle cannot be used by
      // mistake.
      EXPECT_EQ(t, nullptr);
    }
  }
}

TEST(OpenTable, MissingFileGivesFileSystemCode) {
  TempDir dir;
  TablePtr t;
  EXPECT_EQ(OpenTable(dir.File("VRN5.DBF"), 0, t), ErrFileNotFound);
  // A missing directory on the way has a different code from a missing file in an existing
  // directory.
  EXPECT_EQ(OpenTable(dir.File("nodir/VRN5.DBF"), 0, t), ErrPathNotFound);
  EXPECT_EQ(t, nullptr);
}

TEST(OpenTable, FindsTheFileWithoutRegardToCase) {
  TempDir dir;
  DbfImage img;
  img.Fields = LogFields();
  WriteBytes(dir.File("VRN5.DBF"), img.Bytes());
  TablePtr t;
  ASSERT_EQ(OpenTable(dir.File("Vrn5.DBF"), 1, t), 0);
  // The handle keeps the name as it stands on disk, not the spelling the caller used.
  EXPECT_EQ(t->File.Path, dir.File("VRN5.DBF"));
  EXPECT_EQ(t->ShareFlags, ShareMode1);
  EXPECT_EQ(CloseTable(t), 0);
}

TEST(OpenTable, DescriptorNamesAndTypes) {
  TempDir dir;
  DbfImage img;
  // 11 name bytes without a NUL: the first 10 are the name.
  img.Fields = {{"ABCDEFGHIJK", 3}, {"AMOUNT", 6, 'N'}, {"NOTE", 4, 'C'}};
  std::string bytes = img.Bytes();
  // The header takes 32 bytes and each descriptor 32, with the decimals at byte 17 of a
  // descriptor: 32 + 32 + 17 = 81 lies in the second field, 64 + 32 + 17 = 113 in the third.
  bytes[32 + 32 + 17] = 2;  // decimals of the N field
  bytes[64 + 32 + 17] = 5;  // decimals of a C field are not kept
  WriteBytes(dir.File("T.DBF"), bytes);
  TablePtr t;
  ASSERT_EQ(OpenTable(dir.File("T.DBF"), 0, t), 0);
  ASSERT_EQ(t->FieldCount, 3);
  EXPECT_EQ(t->FieldDir[0].Name, "ABCDEFGHIJ");
  EXPECT_EQ(t->FieldDir[1].Decimals, 2);
  EXPECT_EQ(t->FieldDir[2].Decimals, 0);
  // Offsets count from the start of the record, where byte 0 is the deletion mark: 1, then 1 + 3 =
  // 4, then 4 + 6 = 10.
  EXPECT_EQ((std::vector<uint16_t>{1, 4, 10}), t->FieldOffsets);
}

TEST(OpenTable, DescriptorAreaEndingWithTheFileYieldsWholeSlots) {
  TempDir dir;
  DbfImage img;
  img.Fields = {{"A", 2}, {"B", 3}};
  // Without the terminator, only the end of the file can stop the descriptor scan.
  img.Terminator = false;
  std::string bytes = img.Bytes();
  // Header and two slots end at byte 96; the 20 bytes after it are less than the 32 of a slot.
  bytes.resize(32 + 64 + 20);  // a third, partial slot
  // The partial slot starts with a name character, so its short length must rule it out, not an
  // end mark in its first byte.
  bytes.replace(96, 1, "C");
  WriteBytes(dir.File("T.DBF"), bytes);
  TablePtr t;
  ASSERT_EQ(OpenTable(dir.File("T.DBF"), 0, t), 0);
  EXPECT_EQ(t->FieldCount, 2);
}

TEST(OpenTable, TableWithoutFieldsOpensAndFindsNothing) {
  TempDir dir;
  DbfImage img;
  WriteBytes(dir.File("T.DBF"), img.Bytes());
  TablePtr t;
  ASSERT_EQ(OpenTable(dir.File("T.DBF"), 0, t), 0);
  EXPECT_EQ(t->FieldCount, 0);
  EXPECT_EQ(t->HashMethod, 0);
  char type;
  // Preset to 9 so that the check below proves a failed search sets the number to 0.
  uint16_t len, dec, off, num = 9;
  EXPECT_EQ(FindField(t.get(), "", type, len, dec, off, num), ErrFieldNotFound);
  EXPECT_EQ(num, 0);
}

TEST(OpenTable, RefusesMalformedFiles) {
  struct Case {
    const char* what;
    int16_t code;
    // Alters the finished bytes of a valid image. A plain function pointer is enough because the
    // lambdas capture nothing.
    void (*shape)(DbfImage&, std::string&);
  };
  // Several cases sit just past a limit. With 23 fields the descriptors end at 32 + 32 * 23 = 768,
  // and the case gives 32 + 32 * 22 = 736; the record needs 431 bytes and the case gives 430. The
  // zero field length goes into byte 16 of the fifth descriptor.
  const Case cases[] = {
      {"header shorter than 32 bytes", ErrShortHeader,
       [](DbfImage&, std::string& b) { b.resize(20); }},
      {"empty file", ErrShortHeader, [](DbfImage&, std::string& b) { b.clear(); }},
      {"negative record count", ErrBadRecordCount,
       [](DbfImage&, std::string& b) { PutLe32(b, 4, 0x80000000u); }},
      {"record length 0", ErrBadRecordLength,
       [](DbfImage&, std::string& b) { PutLe16(b, 10, 0); }},
      {"record length below 1 + field lengths", ErrBadRecordLength,
       [](DbfImage&, std::string& b) { PutLe16(b, 10, 430); }},
      {"field of length 0", ErrBadFieldLength,
       [](DbfImage&, std::string& b) { b[32 + 32 * 4 + 16] = 0; }},
      {"header length below the descriptors", ErrBadHeaderLength,
       [](DbfImage&, std::string& b) { PutLe16(b, 8, 32 + 32 * 22); }},
      {"tiny header length", ErrBadHeaderLength,
       [](DbfImage&, std::string& b) { PutLe16(b, 8, 0); }},
      {"more records counted than stored", ErrReadShort,
       [](DbfImage&, std::string& b) { PutLe32(b, 4, 3); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    DbfImage img;
    img.Fields = LogFields();
    std::string bytes = img.Bytes();
    c.shape(img, bytes);
    WriteBytes(dir.File("VRN5.DBF"), bytes);
    const int fds = OpenDescriptorCount();
    TablePtr t;
    EXPECT_EQ(OpenTable(dir.File("VRN5.DBF"), 0, t), c.code) << c.what;
    EXPECT_EQ(t, nullptr) << c.what;
    // The refusals that come after the file was opened, such as a bad header field, must close it
    // again.
    EXPECT_EQ(OpenDescriptorCount(), fds) << c.what;
    // A refused open must not repair or rewrite the header.
    EXPECT_EQ(ReadBytes(dir.File("VRN5.DBF")), bytes) << c.what << ": file changed";
  }
}

TEST(OpenTable, FieldCapacityIsMaxFieldsMinusOne) {
  // Both sides of the limit: LargestFieldCount fields still open, MaxFields fields are refused.
  for (int n : {LargestFieldCount, MaxFields}) {
    TempDir dir;
    DbfImage img;
    for (int i = 0; i < n; ++i) img.Fields.push_back({"F" + std::to_string(i), 1});
    WriteBytes(dir.File("T.DBF"), img.Bytes());
    TablePtr t;
    EXPECT_EQ(OpenTable(dir.File("T.DBF"), 0, t), n < MaxFields ? 0 : ErrTooManyFields) << n;
  }
}

TEST(CloseTable, NotOpenGives506) {
  TablePtr t;
  EXPECT_EQ(CloseTable(t), ErrNotOpen);
  // A handle that exists but was never opened must be refused just like a null one.
  t = std::make_unique<DbfTable>();
  EXPECT_EQ(CloseTable(t), ErrNotOpen);
  int16_t status;
  std::vector<uint8_t> rec(10);
  EXPECT_EQ(GetRecord(nullptr, 1, rec, status), ErrNotOpen);
  EXPECT_EQ(GetRecord(t.get(), 1, rec, status), ErrNotOpen);
  EXPECT_EQ(PutRecord(t.get(), 1, rec), ErrNotOpen);
  // The writing calls check for an open table as well, so they fail with the same code before any
  // file is touched.
  EXPECT_EQ(AddRecord(t.get(), AppendMark, rec), ErrNotOpen);
  EXPECT_EQ(RefreshHeader(t.get()), ErrNotOpen);
  EXPECT_EQ(WriteHeader(t.get()), ErrNotOpen);
}

}  // namespace
