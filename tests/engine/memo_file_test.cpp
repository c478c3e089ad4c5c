// The memo file: block arithmetic of appends, the end marks, rewrites in place, reads,
// and files whose header or contents do not add up.
#include <cerrno>

#include "engine/dbt_file.h"
#include "engine/file_faults.h"
#include "engine_fixture.h"

using namespace engine;
using namespace enginetest;

namespace {

struct Memos : ::testing::Test {
  TempDir Dir;
  std::string Path = Dir.File("VRN5.DBT");
  MemoPtr Memo;
  void SetUp() override {
    ASSERT_EQ(CreateMemoFile(Path), 0);
    ASSERT_EQ(OpenMemoFile(Path, 0, Memo), 0);
  }
  // Appends text and gives its reference.
  std::string Append(std::string text) {
    std::vector<uint8_t> buf(text.begin(), text.end());
    std::string ref;
    EXPECT_EQ(AppendMemo(Memo.get(), buf, ref), 0);
    return ref;
  }
  std::string Get(const std::string& ref) {
    std::vector<uint8_t> buf(MaxMemoSize, '?');
    EXPECT_EQ(GetMemo(Memo.get(), buf, ref), 0);
    size_t n = 0;
    while (n < buf.size() && buf[n] != 0 && buf[n] != 0x1A) ++n;
    EXPECT_LT(n, size_t(MaxMemoSize)) << "text must end inside the buffer";
    return std::string(buf.begin(), buf.begin() + std::min<size_t>(n, buf.size()));
  }
  std::string Bytes() { return ReadBytes(Path); }
};

TEST_F(Memos, NewFileLayout) {
  std::string b = Bytes();
  ASSERT_EQ(b.size(), 513u);
  EXPECT_EQ(Le32At(b, 0), 1u);
  EXPECT_EQ(b.substr(4, 508), std::string(508, '\0'));
  EXPECT_EQ(b[512], '\x1A');
  EXPECT_EQ(Memo->NextBlock, 1);
}

TEST_F(Memos, AppendBlockArithmetic) {
  struct Case {
    size_t length;
    int blocks;
  };
  // A text of L bytes takes (L + 1) / 512 + 1 blocks.
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{510, 1}, Case{511, 2}, Case{1022, 2},
                 Case{1023, 3}, Case{8191, 17}}) {
    const int32_t before = Memo->NextBlock;
    std::string text(c.length, 'm');
    std::string ref = Append(text);
    EXPECT_EQ(ref, MemoReference(before));
    EXPECT_EQ(Memo->NextBlock, before + c.blocks) << c.length;
    EXPECT_EQ(Le32At(Bytes(), 0), uint32_t(before + c.blocks));
    std::string b = Bytes();
    const size_t at = size_t(before) * 512;
    EXPECT_EQ(b.substr(at, c.length), text);
    EXPECT_EQ(b.substr(at + c.length, 2), "\x1A\x1A") << "two end marks after " << c.length;
    EXPECT_EQ(Get(ref), text);
  }
}

TEST_F(Memos, FirstAppendGoesToBlockOne) {
  EXPECT_EQ(Append("hello"), "         1");
  EXPECT_EQ(Memo->NextBlock, 2);
  EXPECT_EQ(Bytes().substr(512), "hello\x1A\x1A");
}

TEST_F(Memos, LongTextIsCutAndTheCallersBufferMarked) {
  std::vector<uint8_t> buf(9000, 'L');
  std::string ref;
  ASSERT_EQ(AppendMemo(Memo.get(), buf, ref), 0);
  EXPECT_EQ(buf[8191], 0x1A);
  EXPECT_EQ(buf[8192], 'L');
  EXPECT_EQ(Get(ref), std::string(8191, 'L'));
  EXPECT_EQ(Memo->NextBlock, 1 + 17);
  // A text ending at its NUL: the NUL becomes the end mark.
  std::vector<uint8_t> shortText = {'a', 'b', 0, 'z'};
  ASSERT_EQ(AppendMemo(Memo.get(), shortText, ref), 0);
  EXPECT_EQ(shortText, (std::vector<uint8_t>{'a', 'b', 0x1A, 'z'}));
  EXPECT_EQ(Get(ref), "ab");
}

TEST_F(Memos, RewriteKeepsInsideTheTextsBlocks) {
  const std::string first = Append(std::string(600, 'a'));  // blocks 1-2
  const std::string second = Append("next");                // block 3
  struct Case {
    size_t length;
    bool secondMark;
  };
  // An n-byte rewrite owns n / 512 + 1 blocks; the second mark only where it fits them.
  for (Case c : {Case{100, true}, Case{510, true}, Case{511, false}, Case{1023, false}}) {
    const std::string before = Bytes();
    std::vector<uint8_t> text(c.length, 'r');
    ASSERT_EQ(RewriteMemo(Memo.get(), text, first), 0);
    std::string b = Bytes();
    EXPECT_EQ(b[512 + c.length], '\x1A') << c.length;
    if (c.secondMark) {
      EXPECT_EQ(b[512 + c.length + 1], '\x1A') << c.length;
    } else {
      EXPECT_EQ(b[512 + c.length + 1], before[512 + c.length + 1]) << "wrote past its blocks";
    }
    EXPECT_EQ(Get(first), std::string(c.length, 'r'));
    EXPECT_EQ(Get(second), "next");
  }
  EXPECT_EQ(Le32At(Bytes(), 0), 4u) << "a rewrite leaves the header";
}

TEST_F(Memos, BadReferences) {
  Append("x");
  std::vector<uint8_t> buf(MaxMemoSize);
  for (const char* ref : {"          ", "", "abc", "    -1", "  12x", "9999999999"}) {
    EXPECT_EQ(GetMemo(Memo.get(), buf, ref), ErrFieldNotFound) << '"' << ref << '"';
    EXPECT_EQ(RewriteMemo(Memo.get(), buf, ref), ErrFieldNotFound) << '"' << ref << '"';
  }
  const std::string before = Bytes();
  EXPECT_EQ(RewriteMemo(Memo.get(), buf, "         0"), ErrFieldNotFound) << "block 0 is the header";
  EXPECT_EQ(Bytes(), before);
  std::vector<uint8_t> small(100);
  EXPECT_EQ(GetMemo(Memo.get(), small, "         1"), ErrBufferTooSmall);
}

TEST_F(Memos, ReadsNeverRunPastTheBuffer) {
  const std::string last = Append("the last memo");
  EXPECT_EQ(Get(last), "the last memo");
  EXPECT_EQ(Get("      5000"), "") << "a reference past the end reads empty";
  // A memo without an end mark within MaxMemoSize bytes gives MaxMemoSize - 1 of them.
  std::string b = Bytes();
  b.resize(512 * 40, 'u');
  PutLe32(b, 0, 40);
  WriteBytes(Path, b);
  EXPECT_EQ(Get("         2"), std::string(MaxMemoSize - 1, 'u'));
  // Ending with the file: whatever is there, no stale bytes from an earlier read.
  b.resize(512 * 2 + 3);
  WriteBytes(Path, b);
  EXPECT_EQ(Get("         2"), "uuu");
}

TEST_F(Memos, AppendRefusesAHeaderThatWouldOverwriteMemos) {
  const std::string a = Append(std::string(2000, 'a'));  // blocks 1-4
  std::string b = Bytes();
  for (uint32_t next : {0u, 2u, 0x80000000u}) {
    PutLe32(b, 0, next);
    WriteBytes(Path, b);
    std::vector<uint8_t> text = {'n', 'e', 'w'};
    std::string ref;
    EXPECT_EQ(AppendMemo(Memo.get(), text, ref), ErrBadMemoHeader) << next;
    EXPECT_EQ(Bytes(), b) << "nothing written for next block " << next;
  }
  EXPECT_EQ(Get(a), std::string(2000, 'a'));
}

TEST_F(Memos, OpenRefusesAMalformedHeader) {
  MemoPtr m;
  for (std::string bytes : {std::string(100, '\0'), std::string(512, '\0')}) {
    WriteBytes(Path, bytes);
    EXPECT_EQ(OpenMemoFile(Path, 0, m), ErrBadMemoHeader);
    EXPECT_EQ(m, nullptr);
  }
  EXPECT_EQ(OpenMemoFile(Dir.File("NONE.DBT"), 0, m), ErrFileNotFound);
}

TEST_F(Memos, FailedTextWriteLeavesTheHeader) {
  FaultPlan plan;
  plan.FailAt[FaultPlan::Write] = 1;
  std::vector<uint8_t> text = {'t'};
  std::string ref = "unchanged";
  {
    ScopedFileSeam seam(FaultingFileSeam(plan));
    EXPECT_EQ(AppendMemo(Memo.get(), text, ref), ErrDeviceFault);
  }
  EXPECT_EQ(ref, "unchanged");
  EXPECT_EQ(Memo->NextBlock, 1);
  EXPECT_EQ(Le32At(Bytes(), 0), 1u);
}

TEST_F(Memos, ReopenSeesOtherAppendsAndAReplacedFile) {
  MemoPtr other;
  ASSERT_EQ(OpenMemoFile(Dir.File("vrn5.dbt"), 1, other), 0);
  std::vector<uint8_t> text = {'o'};
  std::string ref;
  ASSERT_EQ(AppendMemo(other.get(), text, ref), 0);
  EXPECT_EQ(Memo->NextBlock, 1);
  ASSERT_EQ(ReopenMemoFile(Memo.get()), 0);
  EXPECT_EQ(Memo->NextBlock, 2);
  // A file replaced under the same name, as the packer does.
  ASSERT_EQ(CreateMemoFile(Dir.File("NEW.DBT")), 0);
  ASSERT_EQ(FileRename(Dir.File("NEW.DBT"), Path), 0);
  ASSERT_EQ(ReopenMemoFile(Memo.get()), 0);
  EXPECT_EQ(Memo->NextBlock, 1);
  EXPECT_EQ(CloseMemoFile(other), 0);
  EXPECT_EQ(CloseMemoFile(Memo), 0);
  EXPECT_EQ(CloseMemoFile(Memo), ErrNotOpen);
}

TEST_F(Memos, NotReadyHandle) {
  DbtFile notReady;
  notReady.Marker = ErrMemoNotReady;
  std::vector<uint8_t> buf(MaxMemoSize);
  std::string ref;
  EXPECT_EQ(AppendMemo(&notReady, buf, ref), ErrMemoNotReady);
  EXPECT_EQ(GetMemo(&notReady, buf, "         1"), ErrMemoNotReady);
  EXPECT_EQ(RewriteMemo(&notReady, buf, "         1"), ErrMemoNotReady);
  EXPECT_EQ(AppendMemo(nullptr, buf, ref), ErrNotOpen);
}

}  // namespace
