// The vornewlog tool: the empty log it writes, and that it never overwrites.
#include <sys/wait.h>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "tests/engine/engine_fixture.h"
#include "db/new_log.h"

using namespace engine;
using namespace enginetest;

namespace {

int RunTool(const std::string& dir) {
  int status = std::system((std::string(VOR_NEWLOG_TOOL) + " '" + dir + "' 2>/dev/null >/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NewLog, WritesAnEmptyLogTheEngineOpens) {
  TempDir dir;
  ASSERT_EQ(RunTool(dir.Path.string()), 0);
  const std::string dbf = ReadBytes(dir.File("VRN5.DBF"));
  ASSERT_EQ(dbf.size(), 32u + 23 * 32 + 1 + 1);
  EXPECT_EQ(uint8_t(dbf[0]), 0x83);
  EXPECT_EQ(Le32At(dbf, 4), 0u);
  EXPECT_EQ(uint8_t(dbf[29]), 0x01) << "code page 437";
  EXPECT_EQ(dbf[32 + 22 * 32 + 11], 'M');
  EXPECT_EQ(dbf.substr(32 + 23 * 32), "\x0D\x1A");
  const std::string dbt = ReadBytes(dir.File("VRN5.DBT"));
  ASSERT_EQ(dbt.size(), 513u);
  EXPECT_EQ(Le32At(dbt, 0), 1u);
  EXPECT_EQ(dbt[512], '\x1A');

  TablePtr t;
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

}  // namespace
