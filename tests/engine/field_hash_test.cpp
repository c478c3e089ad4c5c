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

// The eight sums written out byte by byte, as the file format defines them.
int32_t ReferenceHash(const std::string& text, int method) {
  const std::string name = text.substr(0, 10);
  uint8_t p[10] = {};
  for (size_t i = 0; i < name.size(); ++i) p[i] = uint8_t(name[i]);
  auto s32 = [&](int at) { return int32_t(uint32_t(p[at]) | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24); };
  auto s16 = [&](int at) { return int32_t(int16_t(uint16_t(p[at] | p[at + 1] << 8))); };
  const int32_t A[10] = {47, 43, 37, 23, 19, 17, 13, 11, 7, 5};
  const int32_t B[10] = {5, 7, 11, 13, 17, 19, 23, 37, 43, 47};
  int32_t sum = 0;
  switch (method) {
    case 1: {
      uint16_t w = 0;
      for (int i = 0; i < 10; i += 2) w = uint16_t(w + uint16_t(p[i] | p[i + 1] << 8));
      sum = int16_t(w);
      break;
    }
    case 3: sum = int32_t(uint32_t(s32(0)) + uint32_t(s32(4)) + uint32_t(s16(8))); break;
    case 4: sum = int32_t(uint32_t(s32(0)) + uint32_t(s32(6)) + uint32_t(s16(4))); break;
    default:
      for (size_t i = 0; i < name.size(); ++i) {
        const int32_t c = p[i];
        if (method == 2) sum += int32_t(10 - i) * (c - 47);
        if (method == 5) sum += (c - 47) * A[i];
        if (method == 6) sum += (c - 47) * B[i];
        if (method == 7) sum += c + A[i];
        if (method == 8) sum += c * A[i];
      }
  }
  return sum % HashModulus;
}

TEST(FieldHash, EveryMethodMatchesItsDefinition) {
  const std::vector<std::string> names = {
      "", "A", "FN01", "MEMOFLD", "STARTDATE", "ELAPSETIME", "ELAPSETIMEXX", "zzzzzzzzzz",
      std::string(10, '\xFF'), std::string("\x80\x81\xFE", 3), "~~~~~~~~~", "0", "\x01\x02"};
  for (const std::string& name : names) {
    for (int method = 1; method <= 8; ++method) {
      EXPECT_EQ(HashFieldName(name, method), ReferenceHash(name, method))
          << "method " << method << " name '" << name << "'";
    }
  }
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
