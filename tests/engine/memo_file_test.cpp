// The memo file: block arithmetic of appends, the end marks, rewrites in place, reads,
// and files whose header or contents do not add up.
#include <algorithm>
#include <cerrno>

#include "engine/dbt_file.h"
#include "engine/file_faults.h"
#include "engine/region_lock.h"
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

TEST_F(Memos, RewriteInPlaceOnlyWithBothEndMarksInsideTheMemosBlocks) {
  struct Case {
    size_t old, length;
    bool fits;
  };
  // A stored text of old bytes owns old / 512 + 1 blocks; the new text and its two end
  // marks must fit them, or the rewrite is refused and nothing is written.
  for (Case c : {Case{27, 100, true}, Case{27, 510, true}, Case{27, 511, false},
                 Case{600, 1022, true}, Case{600, 1023, false}, Case{1310, 511, true},
                 Case{0, 510, true}, Case{0, 511, false}}) {
    ASSERT_EQ(CreateMemoFile(Path), 0);
    ASSERT_EQ(ReopenMemoFile(Memo.get()), 0);
    const std::string first = Append(std::string(c.old, 'a'));
    const std::string second = Append("next");
    const std::string before = Bytes();
    std::vector<uint8_t> text(c.length, 'r');
    const int16_t code = RewriteMemo(Memo.get(), text, first);
    if (!c.fits) {
      EXPECT_EQ(code, ErrMemoNoRoom) << c.old << " -> " << c.length;
      EXPECT_EQ(Bytes(), before) << c.old << " -> " << c.length;
      continue;
    }
    ASSERT_EQ(code, 0) << c.old << " -> " << c.length;
    const std::string b = Bytes();
    EXPECT_EQ(b.substr(512 + c.length, 2), "\x1A\x1A") << c.old << " -> " << c.length;
    EXPECT_EQ(Get(first), std::string(c.length, 'r'));
    EXPECT_EQ(Get(second), "next");
    EXPECT_EQ(b.substr(0, 4), before.substr(0, 4)) << "a rewrite leaves the header";
  }
}

TEST_F(Memos, BadReferences) {
  Append("x");
  std::vector<uint8_t> buf(MaxMemoSize);
  for (const char* ref : {"abc", "    -1", "  12x", "9999999999"}) {
    EXPECT_EQ(GetMemo(Memo.get(), buf, ref), ErrFieldNotFound) << '"' << ref << '"';
    EXPECT_EQ(RewriteMemo(Memo.get(), buf, ref), ErrFieldNotFound) << '"' << ref << '"';
  }
  // No memo, as other dBASE tools store it: a blank reference or block 0 reads empty,
  // never as the header's bytes; a rewrite there is still refused.
  for (const char* ref : {"          ", "", "         0", "0000000000", "0"}) {
    std::fill(buf.begin(), buf.end(), 'x');
    EXPECT_EQ(GetMemo(Memo.get(), buf, ref), 0) << '"' << ref << '"';
    EXPECT_EQ(buf[0], 0x1A) << '"' << ref << '"';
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

TEST_F(Memos, AppendGoesBehindTheDataWhateverTheHeaderSays) {
  const std::string a = Append(std::string(2000, 'a'));  // blocks 1-4
  // A header behind the data (an append cut off before its header write, a damaged
  // number): the new memo goes behind the end of the file, never over a memo.
  for (uint32_t next : {0u, 1u, 2u, 4u, 0x80000000u}) {
    std::string b = Bytes();
    const uint32_t end = uint32_t((b.size() + 511) / 512);
    PutLe32(b, 0, next);
    WriteBytes(Path, b);
    std::vector<uint8_t> text = {'n', 'e', 'w'};
    std::string ref;
    ASSERT_EQ(AppendMemo(Memo.get(), text, ref), 0) << next;
    EXPECT_EQ(ref, MemoReference(int32_t(end))) << next;
    EXPECT_EQ(Le32At(Bytes(), 0), end + 1) << next;
    EXPECT_EQ(Bytes().substr(0, b.size()).substr(4), b.substr(4)) << "nothing overwritten";
    EXPECT_EQ(Get(ref), "new");
  }
  EXPECT_EQ(Get(a), std::string(2000, 'a'));

  // A header a little past the end is taken as it is; far past it the append is refused
  // (the memo would land behind a hole), and nothing is written.
  std::string b = Bytes();
  const uint32_t end = uint32_t((b.size() + 511) / 512);
  PutLe32(b, 0, end + 3);
  WriteBytes(Path, b);
  std::vector<uint8_t> text = {'z'};
  std::string ref;
  ASSERT_EQ(AppendMemo(Memo.get(), text, ref), 0);
  EXPECT_EQ(ref, MemoReference(int32_t(end + 3)));
  b = Bytes();
  for (uint32_t next : {uint32_t(b.size() / 512 + 200), 16777215u, 0x7FFFFFFFu}) {
    PutLe32(b, 0, next);
    WriteBytes(Path, b);
    ref = "unchanged";
    EXPECT_EQ(AppendMemo(Memo.get(), text, ref), ErrMemoNextPastEnd) << next;
    EXPECT_EQ(ref, "unchanged");
    EXPECT_EQ(Bytes(), b) << next;
  }
}

TEST_F(Memos, AnAppendCutOffBeforeItsHeaderDoesNotBlockTheNext) {
  for (size_t length : {size_t(1310), size_t(512), size_t(5)}) {
    ASSERT_EQ(CreateMemoFile(Path), 0);
    ASSERT_EQ(ReopenMemoFile(Memo.get()), 0);
    const std::string kept = Append("kept");  // block 1
    FaultPlan plan;
    plan.FailAt[FaultPlan::Write] = 2;  // the header write after the text
    std::vector<uint8_t> text(length, 'c');
    std::string ref;
    {
      ScopedFileSeam seam(FaultingFileSeam(plan));
      EXPECT_EQ(AppendMemo(Memo.get(), text, ref), ErrDeviceFault) << length;
    }
    EXPECT_EQ(Memo->NextBlock, 2) << length;
    EXPECT_EQ(Le32At(Bytes(), 0), 2u) << length;
    const std::string after = Append("after");
    EXPECT_EQ(Get(after), "after") << length;
    EXPECT_EQ(Get(kept), "kept") << length;
  }
}

TEST_F(Memos, AShortOrZeroHeaderStillOpensAndReads) {
  std::string withMemo(512, '\0');
  withMemo += "readable\x1A\x1A";  // next free block 0, a memo at block 1
  for (std::string bytes : {std::string(), std::string(100, '\0'), std::string(512, '\0'), withMemo}) {
    WriteBytes(Path, bytes);
    MemoPtr m;
    ASSERT_EQ(OpenMemoFile(Path, 0, m), 0) << bytes.size();
    std::vector<uint8_t> buf(MaxMemoSize);
    ASSERT_EQ(GetMemo(m.get(), buf, "         1"), 0);
    std::vector<uint8_t> text = {'n'};
    std::string ref;
    ASSERT_EQ(AppendMemo(m.get(), text, ref), 0) << bytes.size();
    EXPECT_EQ(ref, bytes == withMemo ? "         2" : "         1") << bytes.size();
    EXPECT_EQ(Le32At(ReadBytes(Path), 0), bytes == withMemo ? 3u : 2u);
    if (bytes == withMemo) {
      ASSERT_EQ(GetMemo(m.get(), buf, "         1"), 0);
      EXPECT_EQ(std::string(buf.begin(), buf.begin() + 8), "readable");
    }
  }
  MemoPtr m;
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

// The read-ahead window gives what a direct read gives, block by block in either order:
// memos within a window, across its end, without an end mark, ended by a NUL, past the
// end of the file and cut off by it.
TEST_F(Memos, ReadAheadReadsWhatTheFileHolds) {
  std::string b(512, '\0');
  const int32_t blocks = int32_t(2 * MemoWindowSize / 512 + 40);
  for (int32_t k = 1; k < blocks; ++k) {
    std::string block(512, char('a' + k % 26));
    if (k % 7 == 0) block[size_t(k % 500)] = '\x1A';
    if (k % 11 == 0) block[size_t(k % 300)] = '\0';
    if (k % 5 == 0) block[size_t(k % 400)] = '\r';
    b += block;
  }
  b += "cut off";
  PutLe32(b, 0, uint32_t(blocks + 1));
  WriteBytes(Path, b);
  std::vector<int32_t> order;
  for (int32_t k = 0; k <= blocks + 3; ++k) order.push_back(k);
  for (bool backwards : {false, true}) {
    if (backwards) std::reverse(order.begin(), order.end());
    std::vector<std::string> direct;
    for (int32_t k : order) direct.push_back(Get(MemoReference(k)));
    ASSERT_TRUE(SetMemoReadAhead(Memo.get(), true));
    for (size_t i = 0; i < order.size(); ++i)
      ASSERT_EQ(Get(MemoReference(order[i])), direct[i]) << "block " << order[i];
    ASSERT_TRUE(SetMemoReadAhead(Memo.get(), false));
    EXPECT_TRUE(Memo->Window.empty());
  }
  EXPECT_EQ(Get(MemoReference(blocks)), "cut off");
}

// A memo changed after the window was read is read fresh: written through the same handle,
// by another handle once read-ahead was turned off and on (the next export), after a
// reopen, and in shared use once the memo lock is taken or released.
TEST_F(Memos, ReadAheadNeverServesAChangedMemo) {
  const std::string one = Append("first text"), two = Append("second text");
  MemoPtr other;
  ASSERT_EQ(OpenMemoFile(Path, 1, other), 0);
  auto rewrite = [](DbtFile* m, const std::string& ref, std::string text) {
    std::vector<uint8_t> buf(text.begin(), text.end());
    ASSERT_EQ(RewriteMemo(m, buf, ref), 0);
  };
  ASSERT_TRUE(SetMemoReadAhead(Memo.get(), true));
  EXPECT_EQ(Get(one), "first text");
  rewrite(Memo.get(), two, "own write");
  EXPECT_EQ(Get(two), "own write");
  const std::string three = Append("appended");
  EXPECT_EQ(Get(three), "appended");

  rewrite(other.get(), one, "other's write");
  ASSERT_TRUE(SetMemoReadAhead(Memo.get(), false));
  ASSERT_TRUE(SetMemoReadAhead(Memo.get(), true));
  EXPECT_EQ(Get(one), "other's write");
  rewrite(other.get(), one, "before the reopen");
  ASSERT_EQ(ReopenMemoFile(Memo.get()), 0);
  EXPECT_EQ(Get(one), "before the reopen");

  MemoPtr shared;
  ASSERT_EQ(OpenMemoFile(Path, 1, shared), 0);
  ASSERT_TRUE(SetMemoReadAhead(shared.get(), true));
  std::vector<uint8_t> buf(MaxMemoSize);
  ASSERT_EQ(GetMemo(shared.get(), buf, one), 0);
  rewrite(other.get(), one, "under no lock");
  ASSERT_EQ(LockMemoFile(shared.get(), LockWait), 0);
  ASSERT_EQ(GetMemo(shared.get(), buf, one), 0);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 13), "under no lock");
  ASSERT_EQ(LockMemoFile(shared.get(), LockRelease), 0);
  rewrite(other.get(), one, "after release");
  ASSERT_EQ(GetMemo(shared.get(), buf, one), 0);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 13), "after release");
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
