// Logs other tools write, through the database layer, vorpack and vorcheck alike: field
// names in lower case, which every program finds as it finds its own, and dBASE IV memo
// files, which no program may change.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_layer.h"
#include "db/db_scan.h"
#include "engine/db_errors.h"
#include "screen/text_ops.h"
#include "tests/db/db_test_support.h"
#include "tests/engine/engine_fixture.h"

using namespace door;
using namespace dbtest;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The field names of a data file as the file spells them.
std::vector<std::string> StoredNames(const std::string& dbf) {
  std::vector<std::string> names;
  for (size_t at = 32; at + 32 <= dbf.size() && dbf[at] != '\x0D'; at += 32)
    names.push_back(dbf.substr(at, dbf.find('\0', at) - at).substr(0, 10));
  return names;
}

}  // namespace

// A log whose field names are in lower case, as GDAL and python's dbf write them, is read,
// scanned, added to, checked and packed like one of ours; its names stay as written.
TEST(LogKinds, LowerCaseFieldNamesWorkInEveryProgram) {
  TempDir dir;
  doortest::MakeEmptyLog(dir);
  {
    LayerFixture f(dir, false);
    TwoRecords(f);
    ASSERT_EQ(f.Append("third", "memo three"), 0);
    ASSERT_EQ(f.Read(2), 0);
    ASSERT_EQ(DeleteRecord(f.db, f.kit), 0);
    CloseDatabase(f.db, f.kit);
  }
  std::string dbf = doortest::ReadBytes(dir.File("VRN5.DBF"));
  for (size_t at = 32; dbf[at] != '\x0D'; at += 32)
    for (size_t i = 0; i < 11; ++i) dbf[at + i] = char(std::tolower(uint8_t(dbf[at + i])));
  doortest::WriteBytes(dir.File("VRN5.DBF"), dbf);
  const std::vector<std::string> lower = StoredNames(dbf);
  ASSERT_EQ(lower.front(), "fn01");
  ASSERT_EQ(lower.back(), "memofld");

  for (bool shared : {false, true}) {
    LayerFixture f(dir, shared);
    ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
    ASSERT_EQ(f.Read(1), 0);  // browse
    EXPECT_EQ(f.db.LogEntry[FN01], Padded("first", 22));
    f.db.MemoRef = f.db.LogEntry[MEMOFLD];
    ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
    EXPECT_EQ(f.Memo(), "memo one");
    std::vector<std::string> hits;  // search and export read through the scan
    ASSERT_EQ(ScanRecords(f.db, f.kit, 1, f.db.Table->RecCount, [&](DbLayer& d) {
                hits.push_back(vor::TrimRight(d.LogEntry[FN01]));
                return true;
              }),
              0);
    EXPECT_EQ(hits, (std::vector<std::string>{"first", "third"})) << shared;
    CloseDatabase(f.db, f.kit);
  }
  {
    LayerFixture f(dir, true);
    ASSERT_EQ(OpenDatabase(f.db, f.kit), 0);
    ASSERT_EQ(f.Append("fourth", "memo four"), 0);
    CloseDatabase(f.db, f.kit);
  }
  EXPECT_EQ(StoredNames(doortest::ReadBytes(dir.File("VRN5.DBF"))), lower);
  EXPECT_EQ(Contents(dir), (std::vector<std::string>{"first/memo one", "*", "third/memo three",
                                                      "fourth/memo four"}));

  const ProgramRun check = RunIn(dir, VOR_VORCHECK);
  EXPECT_EQ(check.Exit, 0) << check.Output;
  EXPECT_TRUE(Contains(check.Output, "the 23 fields of the log table")) << check.Output;
  const ProgramRun pack = RunIn(dir, VOR_VORPACK);
  EXPECT_EQ(pack.Exit, 0) << pack.Output;
  EXPECT_EQ(StoredNames(doortest::ReadBytes(dir.File("VRN5.DBF"))), lower);
  EXPECT_EQ(Contents(dir), (std::vector<std::string>{"first/memo one", "third/memo three",
                                                      "fourth/memo four"}));
  EXPECT_EQ(RunIn(dir, VOR_VORCHECK).Exit, 0);
}

namespace {

// A pair of files as another tool writes it: the log table's fields, two records whose
// memos are "memo one" and "memo two".
struct ForeignPair {
  const char* what;
  uint8_t version;     // of the data file
  int blockSize;       // of the memo file; 0: a dBASE III header (no block size given)
  bool dbase4Blocks;   // memos in dBASE IV blocks (FF FF 08 00, length) or dBASE III text
  bool noMemos;        // the memo file holds its header only (the records have none)
  bool refused;
  bool packToo;        // vorpack is run on it as well (its refusal box waits 3 s)
};

void WritePair(const TempDir& dir, const ForeignPair& p) {
  const int block = p.blockSize == 0 ? 512 : p.blockSize;
  std::string dbt(size_t(block), '\0');
  std::vector<std::string> refs;
  if (!p.noMemos) {
    for (const std::string text : {"memo one", "memo two"}) {
      refs.push_back(std::string(9, ' ') + std::to_string(dbt.size() / size_t(block)));
      std::string memo;
      if (p.dbase4Blocks) {
        memo = std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0') + text;
        enginetest::PutLe32(memo, 4, uint32_t(text.size() + 8));
      } else {
        memo = text + "\x1A\x1A";
      }
      memo.resize((memo.size() + size_t(block) - 1) / size_t(block) * size_t(block), '\0');
      dbt += memo;
    }
  }
  enginetest::PutLe32(dbt, 0, uint32_t(dbt.size() / size_t(block)));
  if (p.blockSize != 0) {
    dbt.replace(8, 4, "VRN5");
    enginetest::PutLe16(dbt, 20, uint32_t(p.blockSize));
  }
  enginetest::DbfImage image;
  image.Fields = enginetest::LogFields();
  image.Version = p.version;
  for (size_t i = 0; i < 2; ++i) {
    std::string record = " ";
    for (const enginetest::FieldSpec& field : image.Fields) {
      std::string v = field.Name == "FN01" ? "record " + std::to_string(i + 1)
                      : field.Name == "MEMOFLD" && !p.noMemos ? refs[i]
                                                              : "";
      record += Padded(v, field.Length);
    }
    image.Records.push_back(record);
  }
  doortest::WriteBytes(dir.File("VRN5.DBF"), image.Bytes() + "\x1A");
  doortest::WriteBytes(dir.File("VRN5.DBT"), dbt);
}

}  // namespace

// A dBASE IV memo file (its blocks, or a header that gives another block size) is not
// changed by any program: vorlan does not open the log, vorpack refuses it, vorcheck says
// so and repairs nothing. A data file of version 0x8B with a plain dBASE III memo file is
// an ordinary log.
TEST(LogKinds, MemoFilesOtherThanDbase3AreLeftAsTheyAre) {
  const ForeignPair cases[] = {
      {"dBASE IV blocks of 512", 0x8B, 512, true, false, true, true},
      {"dBASE IV blocks of 1024", 0x8B, 1024, true, false, true, false},
      {"dBASE IV blocks of 64", 0x8B, 64, true, false, true, false},
      {"empty dBASE IV memo file", 0x8B, 512, false, true, true, false},
      {"block size 1024 beside a dBASE III data file", 0x83, 1024, false, false, true, true},
      {"0x8B data file, dBASE III memo file", 0x8B, 0, false, false, false, true},
  };
  for (const ForeignPair& c : cases) {
    TempDir dir;
    WritePair(dir, c);
    const std::string dbf = doortest::ReadBytes(dir.File("VRN5.DBF"));
    const std::string dbt = doortest::ReadBytes(dir.File("VRN5.DBT"));
    const ProgramRun check = RunIn(dir, VOR_VORCHECK);
    const ProgramRun repair = RunIn(dir, std::string(VOR_VORCHECK) + " --repair");
    LayerFixture f(dir, true);
    const int16_t opened = OpenDatabase(f.db, f.kit);
    if (c.refused) {
      EXPECT_EQ(opened, engine::ErrNotDbase3Memo) << c.what;
      EXPECT_TRUE(f.db.OpenFailed) << c.what;
      EXPECT_FALSE(f.db.Table || f.db.Memo) << c.what;
      EXPECT_EQ(vor::TextAt(f.kit, 17, 21, 44), " Not a dBASE III Memo File! Log Not Opened. ")
          << c.what;
      EXPECT_EQ(check.Exit, 2) << c.what << "\n" << check.Output;
      EXPECT_TRUE(Contains(check.Output, "VRN5.DBT is not a dBASE III memo file")) << c.what;
      EXPECT_EQ(repair.Exit, 2) << c.what << "\n" << repair.Output;
      if (c.packToo) {
        const ProgramRun pack = RunIn(dir, VOR_VORPACK);
        EXPECT_EQ(pack.Exit, 1) << c.what << "\n" << pack.Output;
        EXPECT_TRUE(Contains(pack.Output, "VRN5.DBT is not a dBASE III memo file")) << c.what;
      }
      EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBF")), dbf) << c.what;
      EXPECT_EQ(doortest::ReadBytes(dir.File("VRN5.DBT")), dbt) << c.what;
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
        EXPECT_TRUE(entry.path().filename() == "VRN5.DBF" || entry.path().filename() == "VRN5.DBT")
            << c.what << ": " << entry.path();
    } else {
      ASSERT_EQ(opened, 0) << c.what;
      ASSERT_EQ(f.Read(2), 0);
      f.db.MemoRef = f.db.LogEntry[MEMOFLD];
      ASSERT_EQ(ReadMemo(f.db, f.kit), 0);
      EXPECT_EQ(f.Memo(), "memo two");
      ASSERT_EQ(f.Append("third", "memo three"), 0);
      CloseDatabase(f.db, f.kit);
      EXPECT_EQ(check.Exit, 0) << c.what << "\n" << check.Output;
      EXPECT_EQ(repair.Exit, 0) << c.what << "\n" << repair.Output;
      EXPECT_EQ(RunIn(dir, VOR_VORPACK).Exit, 0) << c.what;
      EXPECT_EQ(Contents(dir), (std::vector<std::string>{"record 1/memo one", "record 2/memo two",
                                                          "third/memo three"}));
    }
  }
}
