// String operations and the file search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "screen/cp437.h"
#include "screen/file_search.h"
#include "screen/text_ops.h"

namespace vor {
namespace {

// Checks the string helpers, the CP437 conversion and the file search against fixed results,
// mostly at the edges where a rule changes. The helper tests share no state. The file search works
// on real files: its fixture builds a scratch tree, moves the process into it, and moves back
// before the tree is deleted.
TEST(TextOps, TrimPadAndUpperCase) {
  EXPECT_EQ(TrimRight(std::string("ab \t\r\n\0 ", 8)), "ab");
  EXPECT_EQ(TrimRight(" a b "), " a b");
  EXPECT_EQ(TrimRight("   "), "");
  EXPECT_EQ(TrimLeft(" \x01 ab "), "ab ");
  EXPECT_EQ(TrimRight("ab\x21"), "ab!");  // 33 is not trimmed
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("", 2, '.'), "..");
  EXPECT_EQ(UpperCase("red Wood 9"), "RED WOOD 9");
  // CP437 small letters with capitals in the code page; the others stay.
  EXPECT_EQ(UpperCase(Cp437("äöüéçåæñ")), Cp437("ÄÖÜÉÇÅÆÑ"));
  EXPECT_EQ(UpperCase(Cp437("âàêß")), Cp437("âàêß"));
}

TEST(TextOps, RightAlignedNumbersAsPrintfWritesThem) {
  // snprintf is the reference here. The values straddle the width of 4: 999 is padded to " 999",
  // -999 just fits, and 10000 and -1000 must run over uncut.
  for (long v : {0L, 7L, -5L, 999L, 9999L, 10000L, -999L, -1000L, 32768L, 2147483647L,
                 -2147483647L - 1, std::numeric_limits<long>::min()}) {
    for (int width : {0, 4, 12}) {
      char want[40];
      std::snprintf(want, sizeof want, "%*ld", width, v);
      // The leading x shows that the number is appended and that text already in the string
      // survives.
      std::string got = "x";
      AppendRightAligned(got, v, width);
      EXPECT_EQ(got, std::string("x") + want) << v << " in " << width;
    }
  }
}

TEST(TextOps, ParseNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } longs[] = {
      {"1", true, 1},       {"  42  ", true, 42},        {"-7", true, -7},
      {"+7", true, 7},      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0}, {"99999999999999999999", false, 0},
      {"", false, 0},       {"   ", false, 0},           {"1a", false, 0},
      {"1 2", false, 0},    {"-", false, 0},             {"0x10", false, 0},
  };
  for (const auto& c : longs) {
    // The odd starting value shows that a refused text leaves the output as it was.
    int32_t v = 12345;
    EXPECT_EQ(ParseLong(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
  int16_t s = 0;
  EXPECT_TRUE(ParseInteger("-32768", s));
  EXPECT_EQ(s, -32768);
  EXPECT_FALSE(ParseInteger("32768", s));
  EXPECT_EQ(s, -32768);
}

TEST(TextOps, FindAndCompare) {
  EXPECT_EQ(FindBytes("SHRED", "RED"), 2);
  EXPECT_EQ(FindBytes("RED", "RED"), 0);
  EXPECT_EQ(FindBytes("RE", "RED"), -1);
  // An empty pattern counts as not found, unlike std::string::find, which gives 0.
  EXPECT_EQ(FindBytes("RED", ""), -1);
  EXPECT_EQ(FindBytes("RED", " RED"), -1);
  const char a[] = "abcdef", b[] = "abcxef";
  EXPECT_EQ(CompareBlocks(a, a, 6), -1);
  // The result is the index of the first differing byte, here 3 for d against x; equal or empty
  // blocks give -1.
  EXPECT_EQ(CompareBlocks(a, b, 6), 3);
  EXPECT_EQ(CompareBlocks(a, b, 3), -1);
  EXPECT_EQ(CompareBlocks(a, b, 0), -1);
}

TEST(Cp437, GlyphTableBothWays) {
  EXPECT_EQ(Utf8FromCp437("\x07\xd5\xcd\xb8\xb3"), "•╒═╕│");
  EXPECT_EQ(Utf8FromCp437(std::string("\0", 1)), " ");
  EXPECT_EQ(Cp437("•╒═╕│é"), "\x07\xd5\xcd\xb8\xb3\x82");
  EXPECT_EQ(Cp437("€"), "?");
  EXPECT_EQ(Cp437("\r\n"), "\r\n");
  // Byte 0 is left out: it comes out as a blank, which cannot lead back to 0.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(uint8_t(b))), b) << b;
  EXPECT_EQ(Cp437PrintableSubstitute(0x07), 0xF9);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    uint8_t s = Cp437PrintableSubstitute(uint8_t(b));
    EXPECT_TRUE(s >= 0x20 && s != 0x7F) << b;
  }
}

class FileSearch : public ::testing::Test {
 protected:
  // The old directory must be read before chdir, since TearDown needs it to get back. mkdtemp
  // writes the final name into tmpl, so that has to be a writable array.
  void SetUp() override {
    char tmpl[] = "/tmp/vor-find-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    for (const char* d : {"/cwd", "/prog", "/p1", "/p2"}) mkdir((root + d).c_str(), 0700);
    ASSERT_EQ(getcwd(oldCwd, sizeof oldCwd), oldCwd);
    ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd), 0);
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Touch(const std::string& path) { std::fclose(std::fopen((root + path).c_str(), "w")); }
  std::string root;
  char oldCwd[4096];
};

TEST_F(FileSearch, AsNamedThenProgramDirectoryThenPath) {
  // The double colon puts an empty entry between the two directories; the search must pass over it
  // and still reach p2.
  std::string path = root + "/p1::" + root + "/p2";
  EXPECT_EQ(FindFileOnPath("Vrn5s.CFG", root + "/prog", path), "");
  // Files are added from the last place searched to the first, so each new one must win over those
  // already there.
  Touch("/p2/Vrn5s.CFG");
  EXPECT_EQ(FindFileOnPath("Vrn5s.CFG", root + "/prog", path), root + "/p2/Vrn5s.CFG");
  Touch("/p1/Vrn5s.CFG");
  EXPECT_EQ(FindFileOnPath("Vrn5s.CFG", root + "/prog", path), root + "/p1/Vrn5s.CFG");
  Touch("/prog/Vrn5s.CFG");
  // The slash at the end of the program directory must not be doubled in the result.
  EXPECT_EQ(FindFileOnPath("Vrn5s.CFG", root + "/prog/", path), root + "/prog/Vrn5s.CFG");
  Touch("/cwd/Vrn5s.CFG");
  EXPECT_EQ(FindFileOnPath("Vrn5s.CFG", root + "/prog", path), "Vrn5s.CFG");
  // Directories do not count; a name with a directory part is not searched for.
  mkdir((root + "/p1/dir.CFG").c_str(), 0700);
  EXPECT_EQ(FindFileOnPath("dir.CFG", "", root + "/p1"), "");
  EXPECT_EQ(FindFileOnPath("sub/Vrn5s.CFG", root + "/prog", path), "");
  EXPECT_EQ(FindFileOnPath("", root + "/prog", path), "");
  EXPECT_FALSE(ProgramDirectory().empty());
}

}  // namespace
}  // namespace vor
