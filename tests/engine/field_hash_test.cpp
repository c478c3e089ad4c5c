// The field directory's hash: which method the open chooses for the log table in this
// build's capacity, the known hash values, and lookups through collision chains.
#include "engine/dbf_table.h"
#include "engine_fixture.h"

using namespace engine;
using namespace enginetest;

namespace {

TablePtr OpenImage(const TempDir& dir, const DbfImage& img) {
  WriteBytes(dir.File("T.DBF"), img.Bytes());
  TablePtr t;
  EXPECT_EQ(OpenTable(dir.File("T.DBF"), 0, t), 0);
  return t;
}

TEST(FieldHash, LogTablePicksTheFirstCollisionFreeMethodOfThisBuild) {
  TempDir dir;
  DbfImage img;
  img.Fields = LogFields();
  TablePtr t = OpenImage(dir, img);
  ASSERT_TRUE(t);
  // Modulus 255 (vorlan): method 2; modulus 127 (vorpack): method 3.
  EXPECT_EQ(t->HashMethod, MaxFields == 256 ? 2 : 3);
  static_assert(MaxFields == 256 || MaxFields == 128);
  // Collision-free: every name sits in its own primary slot.
  for (int s = HashModulus; s < HashSlotCount; ++s) EXPECT_EQ(t->HashTable[s], 0) << s;
}

TEST(FieldHash, MethodOneValues) {
  if (MaxFields != 256) GTEST_SKIP() << "values for modulus 255";
  EXPECT_EQ(HashFieldName("FN01", 1), 245);
  EXPECT_EQ(HashFieldName("MEMOFLD", 1), -250);  // the caller takes the absolute value
}

TEST(FieldHash, TiesGoToTheLowerMethod) {
  // One field collides with nothing under any method.
  TempDir dir;
  DbfImage img;
  img.Fields = {{"ONLY", 4}};
  TablePtr t = OpenImage(dir, img);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->HashMethod, 1);
}

TEST(FieldHash, FullTableFindsEveryFieldThroughItsChains) {
  // LargestFieldCount names in HashModulus primary slots: every method collides, so the
  // lookups go through the overflow run.
  TempDir dir;
  DbfImage img;
  for (int i = 0; i < LargestFieldCount; ++i) {
    img.Fields.push_back({"F" + std::to_string(i * 7919 % 100000), uint8_t(1 + i % 3)});
  }
  TablePtr t = OpenImage(dir, img);
  ASSERT_TRUE(t);
  ASSERT_NE(t->HashTable[FirstOverflowSlot], 0) << "expected collisions";
  uint16_t expectOffset = 1;
  for (int i = 0; i < LargestFieldCount; ++i) {
    char type;
    uint16_t len, dec, off, num;
    ASSERT_EQ(FindField(t.get(), img.Fields[i].Name, type, len, dec, off, num), 0) << i;
    EXPECT_EQ(num, i + 1);
    EXPECT_EQ(off, expectOffset);
    EXPECT_EQ(len, img.Fields[i].Length);
    expectOffset = uint16_t(expectOffset + len);
  }
  char type;
  uint16_t len, dec, off, num;
  for (const char* absent : {"F1", "G0", "F99999", "X"}) {
    EXPECT_EQ(FindField(t.get(), absent, type, len, dec, off, num), ErrFieldNotFound) << absent;
  }
}

}  // namespace
