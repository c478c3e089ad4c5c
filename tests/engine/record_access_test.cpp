// Records by number: reads, writes, appends with their end marks, inserts, deletes,
// removals, the read buffer's window, shared reads, header re-reads, and what failed
// writes leave behind.
#include <cerrno>

#include "engine/dbf_table.h"
#include "engine/file_faults.h"
#include "engine_fixture.h"

using namespace engine;
using namespace enginetest;

namespace {

// File header, one field descriptor and the terminator byte make 65, so record n starts at 65 + (n
// - 1) * 9 and record 2 at offset 74.
constexpr int Hl = 32 + 32 + 1;  // one field
constexpr int Rl = 9;            // delete flag + 8

// The text passed here starts with the delete flag, while Record(Rl, "b") takes it without one:
// the stored form of that record is Padded(" b").
std::string Padded(std::string s) {
  s.resize(Rl, ' ');
  return s;
}

struct Records : ::testing::Test {
  // Dir must stay declared before Path, whose initializer uses it; members are initialized in
  // declaration order.
  TempDir Dir;
  SettingsGuard Guard;
  std::string Path = Dir.File("T.DBF");

  // A table with one 8-byte field TXT and the given records (delete flag included).
  void Make(std::vector<std::string> records, std::string tail = "\x1A") {
    DbfImage img;
    img.Fields = {{"TXT", 8}};
    img.Records = std::move(records);
    WriteBytes(Path, img.Bytes() + tail);
  }
  TablePtr Open(int16_t mode = 0) {
    TablePtr t;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed open is reported
    // here and the test goes on.
    EXPECT_EQ(OpenTable(Path, mode, t), 0);
    return t;
  }
  std::string Bytes() { return ReadBytes(Path); }
  // Takes record n, counted from 1, straight from the disk file. Read goes through the engine and
  // may be answered from its buffer, so comparing the two tells stored data from buffered data.
  std::string Rec(int n) { return Bytes().substr(Hl + size_t(n - 1) * Rl, Rl); }
  std::string Read(DbfTable* t, int n, int16_t* status = nullptr) {
    std::vector<uint8_t> r(Rl, '?');
    int16_t s;
    EXPECT_EQ(GetRecord(t, n, r, s), 0) << n;
    if (status) *status = s;
    return AsText(r);
  }
};

TEST_F(Records, OutOfRangeReadsGiveZeroedRecordAndInvalidStatus) {
  Make({" one", " two"});
  TablePtr t = Open();
  for (int n : {0, 3, -5}) {
    // The record and status start with odd values, so the checks prove that the call overwrote
    // both and did not just leave them alone.
    std::vector<uint8_t> r(Rl, 'q');
    int16_t status = 7;
    EXPECT_EQ(GetRecord(t.get(), n, r, status), ErrRecordRange) << n;
    EXPECT_EQ(status, StatusInvalid);
    EXPECT_EQ(r, std::vector<uint8_t>(Rl, 0));
  }
  EXPECT_EQ(Read(t.get(), 2), Padded(" two"));
}

TEST_F(Records, StatusComesFromTheDeleteFlag) {
  // The zero flag is built separately because a literal starting with \0 would convert to an empty
  // string. An unknown flag makes the status invalid, yet the read itself still returns 0.
  Make({" active", "*deleted", "Xodd", std::string(1, '\0') + "nul"});
  TablePtr t = Open();
  const int16_t expect[] = {StatusActive, StatusDeleted, StatusInvalid, StatusInvalid};
  for (int n = 1; n <= 4; ++n) {
    int16_t status;
    Read(t.get(), n, &status);
    EXPECT_EQ(status, expect[n - 1]) << n;
  }
}

TEST_F(Records, AppendWritesRecordEndMarksAndCount) {
  Make({});
  TablePtr t = Open();
  ASSERT_EQ(AddRecord(t.get(), AppendMark, Record(Rl, "first")), 0);
  std::string b = Bytes();
  EXPECT_EQ(Le32At(b, 4), 1u);
  EXPECT_EQ(b.substr(Hl), Padded(" first") + std::string(5, '\x1A'));
  ASSERT_EQ(AddRecord(t.get(), AppendMark, Record(Rl, "second")), 0);
  b = Bytes();
  EXPECT_EQ(Le32At(b, 4), 2u);
  // The second record overwrites the end marks of the first, so there is still a single run of
  // five: 65 + 18 + 5 = 88 bytes in all.
  EXPECT_EQ(b.substr(Hl), Padded(" first") + Padded(" second") + std::string(5, '\x1A'));
  EXPECT_EQ(t->RecCount, 2);
  EXPECT_EQ(t->CurrentRec, 2);
  EXPECT_EQ(b.substr(0, 4), std::string("\x03\x7C\x05\x11", 4)) << "update date must stay";
}

TEST_F(Records, PutRecordPastTheEndLeavesTheCount) {
  Make({" a"});
  TablePtr t = Open();
  // A put may reach one slot past the count, here record 2 of 1, but does not raise the count.
  // Record 3 is therefore still out of range after record 2 was written.
  ASSERT_EQ(PutRecord(t.get(), 2, Record(Rl, "b")), 0);
  EXPECT_EQ(t->RecCount, 1);
  EXPECT_EQ(Le32At(Bytes(), 4), 1u);
  EXPECT_EQ(Rec(2), Padded(" b"));
  EXPECT_EQ(PutRecord(t.get(), 3, Record(Rl, "c")), ErrRecordRange);
  EXPECT_EQ(PutRecord(t.get(), 0, Record(Rl, "c")), ErrRecordRange);
}

TEST_F(Records, InsertMovesLaterRecordsUp) {
  Make({" A", " B", " C"});
  TablePtr t = Open();
  // Inserting accepts positions 1 up to the count. Position 4 of 3 records is refused although it
  // is the next free slot; adding at the end goes through AppendMark.
  EXPECT_EQ(AddRecord(t.get(), 0, Record(Rl, "X")), ErrInsertRange);
  EXPECT_EQ(AddRecord(t.get(), 4, Record(Rl, "X")), ErrInsertRange);
  ASSERT_EQ(AddRecord(t.get(), 2, Record(Rl, "X")), 0);
  std::string b = Bytes();
  EXPECT_EQ(Le32At(b, 4), 4u);
  EXPECT_EQ(b.substr(Hl), Padded(" A") + Padded(" X") + Padded(" B") + Padded(" C") + std::string(5, '\x1A'));
  EXPECT_EQ(Read(t.get(), 4), Padded(" C"));
}

TEST_F(Records, MarkDeletedTwiceStaysDeleted) {
  Make({" keep", " gone"});
  TablePtr t = Open();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(MarkRecordDeleted(t.get(), 2), 0);
    EXPECT_EQ(Rec(2), Padded("*gone"));
  }
  EXPECT_EQ(Rec(1), Padded(" keep"));
  EXPECT_EQ(MarkRecordDeleted(t.get(), 3), ErrRecordRange);
}

TEST_F(Records, RemoveMovesDownAndTruncatesBehindOneEndMark) {
  Make({" A", " B", " C", " D"}, std::string(5, '\x1A'));
  TablePtr t = Open();
  EXPECT_EQ(RemoveRecord(t.get(), 5), ErrInsertRange);
  // C and D each move down one slot and the file is cut to 65 + 27 + 1 = 93 bytes, with one end
  // mark in place of the five it had.
  ASSERT_EQ(RemoveRecord(t.get(), 2), 0);
  std::string b = Bytes();
  EXPECT_EQ(Le32At(b, 4), 3u);
  EXPECT_EQ(b.substr(Hl), Padded(" A") + Padded(" C") + Padded(" D") + "\x1A");
  // Removing the last record only lowers the count.
  const size_t size = b.size();
  ASSERT_EQ(RemoveRecord(t.get(), 3), 0);
  b = Bytes();
  EXPECT_EQ(Le32At(b, 4), 2u);
  EXPECT_EQ(b.size(), size);
  EXPECT_EQ(t->RecCount, 2);
}

TEST_F(Records, BufferWindowForwardAndCentred) {
  std::vector<std::string> recs;
  for (int i = 1; i <= 12; ++i) recs.push_back(" r" + std::to_string(i));
  Make(recs);
  struct Case {
    uint8_t strategy;
    std::vector<int> reads;
    int first, last;
  };
  // The open loads 1 to 10, and a read inside the window does not move it: after 5, then 1, it is
  // still 1 to 10. Outside it, forward starts at the wanted record, so 12 gives 12 to 12 and then
  // 5 gives 5 to 12. Centred shifts the window to stay full at the ends of the table, so 12 gives
  // 3 to 12 and not a half-empty window.
  const Case cases[] = {
      {BufferCentred, {12}, 3, 12},    {BufferCentred, {12, 1}, 1, 10},
      {BufferCentred, {12, 2}, 1, 10}, {BufferCentred, {1, 11, 7}, 3, 12},
      {BufferForward, {12}, 12, 12},   {BufferForward, {12, 5}, 5, 12},
      {BufferForward, {5, 1}, 1, 10},
  };
  for (const Case& c : cases) {
    // The settings must be in place before the open, which sizes the buffer and fills it.
    Settings().BufferRecords = 10;
    Settings().BufferStrategy = c.strategy;
    TablePtr t = Open();
    ASSERT_EQ(t->BufCapacity, 10);
    EXPECT_EQ(t->BufFirst, 1);
    EXPECT_EQ(t->BufCount, 10) << "the open fills the buffer from record 1";
    for (int n : c.reads) EXPECT_EQ(Read(t.get(), n), Padded(" r" + std::to_string(n)));
    EXPECT_EQ(t->BufFirst, c.first) << int(c.strategy) << " last read " << c.reads.back();
    EXPECT_EQ(t->BufLast, c.last);
    EXPECT_EQ(t->BufCount, c.last - c.first + 1);
  }
}

TEST_F(Records, BufferCapacityFromBytes) {
  Make({" a"});
  // The capacity is the byte setting divided by the record length, rounded down but at least 1: 8
  // bytes hold no whole 9-byte record and still give 1, and 31 bytes give 3.
  for (auto [bytes, cap] : {std::pair{0, 1}, {8, 1}, {Rl * 3 + 4, 3}}) {
    Settings().BufferBytes = bytes;
    TablePtr t = Open();
    EXPECT_EQ(t->BufCapacity, cap) << bytes;
  }
}

TEST_F(Records, SharedOpensReadTheFileEveryTime) {
  Make({" old1", " old2"});
  // Two records fit in the buffer, so the single-user table already holds record 2 when the writer
  // changes it, and keeps answering with the old text.
  Settings().BufferRecords = 2;
  TablePtr single = Open(0);
  TablePtr shared = Open(1);
  TablePtr writer = Open(1);
  Read(single.get(), 1);
  Read(shared.get(), 1);
  ASSERT_EQ(PutRecord(writer.get(), 2, Record(Rl, "new2")), 0);
  EXPECT_EQ(Read(single.get(), 2), Padded(" old2")) << "single-user reads come from the buffer";
  EXPECT_EQ(Read(shared.get(), 2), Padded(" new2"));
}

TEST_F(Records, RefreshHeaderSeesOtherAppendsAndRefusesAChangedLayout) {
  Make({" a"});
  TablePtr a = Open(1);
  TablePtr b = Open(1);
  ASSERT_EQ(AddRecord(b.get(), AppendMark, Record(Rl, "b")), 0);
  std::vector<uint8_t> r(Rl);
  int16_t status;
  // Table a still counts one record, because another handle's append is not noticed until
  // RefreshHeader reads the header again.
  EXPECT_EQ(GetRecord(a.get(), 2, r, status), ErrRecordRange);
  ASSERT_EQ(RefreshHeader(a.get()), 0);
  EXPECT_EQ(a->RecCount, 2);
  EXPECT_EQ(Read(a.get(), 2), Padded(" b"));

  std::string bytes = Bytes();
  // Offset 10 holds the record length and offset 4 the record count. The length is put back before
  // the count is spoiled, so each refusal has one cause; 0xFFFFFFFF is -1 as a signed count. A
  // refused refresh must leave the old count and layout in use.
  PutLe16(bytes, 10, Rl + 1);
  WriteBytes(Path, bytes);
  EXPECT_EQ(RefreshHeader(a.get()), ErrHeaderChanged);
  PutLe16(bytes, 10, Rl);
  PutLe32(bytes, 4, 0xFFFFFFFFu);
  WriteBytes(Path, bytes);
  EXPECT_EQ(RefreshHeader(a.get()), ErrBadRecordCount);
  EXPECT_EQ(a->RecCount, 2);
  EXPECT_EQ(a->RecordLength(), Rl);
}

TEST_F(Records, ClosingDoesNotUndoAnotherUsersAppend) {
  Make({" a"});
  TablePtr saver = Open(1);
  TablePtr adder = Open(1);
  ASSERT_EQ(PutRecord(saver.get(), 1, Record(Rl, "saved")), 0);
  ASSERT_EQ(AddRecord(adder.get(), AppendMark, Record(Rl, "added")), 0);
  // The saver opened when the count was 1. Writing its own copy of the header at close would drop
  // the record added since.
  ASSERT_EQ(CloseTable(saver), 0);
  EXPECT_EQ(Le32At(Bytes(), 4), 2u);
  EXPECT_EQ(Rec(1), Padded(" saved"));
}

TEST_F(Records, FailedWriteThroughLeavesNoUnsavedImageInTheBuffer) {
  Make({" stored"});
  TablePtr t = Open(0);
  Read(t.get(), 1);
  FaultPlan plan;
  // FailAt counts writes from 1, so the very first one fails. The inner braces limit the faults to
  // the put; the read after them must not find the unsaved text in the buffer.
  plan.FailAt[FaultPlan::Write] = 1;
  {
    ScopedFileSeam seam(FaultingFileSeam(plan));
    EXPECT_EQ(PutRecord(t.get(), 1, Record(Rl, "unsaved")), ErrDeviceFault);
  }
  EXPECT_EQ(Read(t.get(), 1), Padded(" stored"));
}

TEST_F(Records, ShortFillLeavesNoHalfFilledWindow) {
  // The header counts 6 records, the file holds 5.
  Make({" r1", " r2", " r3", " r4", " r5"}, "");
  std::string b = Bytes();
  PutLe32(b, 4, 6);
  WriteBytes(Path, b);
  Settings().BufferRecords = 3;
  TablePtr t = Open(0);
  EXPECT_EQ(Read(t.get(), 2), Padded(" r2"));
  std::vector<uint8_t> r(Rl, '?');
  int16_t status;
  // Record 4 is in the file, but the refill also reaches for record 6, which is only counted, so
  // the whole fill fails. Unlike an out-of-range number, this error does not zero the caller's
  // record. The next read of record 2 must not be answered from a partly filled window.
  EXPECT_EQ(GetRecord(t.get(), 4, r, status), ErrReadShort);
  EXPECT_EQ(AsText(r), std::string(Rl, '?')) << "a failed read leaves the caller's record";
  EXPECT_EQ(Read(t.get(), 2), Padded(" r2"));
}

TEST_F(Records, FailedCloseKeepsTheHandleForARetry) {
  Make({});
  // With write-through off the append stays in memory, so the close does the writing and can fail.
  Settings().WriteThrough = false;
  TablePtr t = Open(0);
  ASSERT_EQ(AddRecord(t.get(), AppendMark, Record(Rl, "late")), 0);
  EXPECT_EQ(Le32At(Bytes(), 4), 0u) << "nothing written yet";
  FaultPlan plan;
  plan.FailAt[FaultPlan::Write] = 1;
  {
    ScopedFileSeam seam(FaultingFileSeam(plan));
    EXPECT_EQ(CloseTable(t), ErrDeviceFault);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Marker, TableOpenMark);
    // Only the first write was set to fail, so the retry succeeds under the same faults.
    // CloseTable clears the caller's pointer on success alone; after a failure the unsaved record
    // is still held by the table.
    EXPECT_EQ(CloseTable(t), 0);
  }
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(Le32At(Bytes(), 4), 1u);
  EXPECT_EQ(Rec(1), Padded(" late"));
}

TEST_F(Records, AppendsUnderFailingWritesNeverCountWhatIsNotStored) {
  struct Case {
    const char* what;
    int failAt;
    bool sticky, shortWrite;
    int err;
    int16_t code;
  };
  // Each append writes twice: the record with its end marks, then the header.
  const Case cases[] = {
      {"the 10th write fails, later ones work", 10, false, false, EIO, ErrDeviceFault},
      {"the disk fills in the 9th write", 9, true, true, ENOSPC, ErrWriteShort},
      {"every write from the 10th fails", 10, true, false, EIO, ErrDeviceFault},
  };
  // Eight appends would make 16 writes. Write 9 is the record of the fifth append and write 10 its
  // header, so the cases break an append before and after its record is stored.
  for (const Case& c : cases) {
    Make({});
    TablePtr t = Open(1);
    FaultPlan plan;
    plan.FailAt[FaultPlan::Write] = c.failAt;
    plan.Sticky = c.sticky;
    plan.ShortWrite = c.shortWrite;
    plan.Errno = c.err;
    int appended = 0;
    {
      ScopedFileSeam seam(FaultingFileSeam(plan));
      for (int i = 1; i <= 8; ++i) {
        int16_t code = AddRecord(t.get(), AppendMark, Record(Rl, "rec" + std::to_string(i)));
        if (code == 0) {
          ++appended;
        } else {
          EXPECT_EQ(code, c.code) << c.what;
        }
      }
    }
    t.reset();
    // A fresh open takes the count from the disk, not from the memory of the table that saw the
    // failures.
    t = Open(0);
    const int32_t count = t->RecCount;
    EXPECT_LE(count, 8) << c.what;
    // The count may not fall below the appends reported as done. If it is higher, the loop below
    // still requires each counted record to hold real text.
    EXPECT_GE(count, appended) << c.what << ": an append reported as done is not counted";
    for (int n = 1; n <= count; ++n) {
      EXPECT_EQ(Read(t.get(), n).substr(0, 4), " rec") << c.what << " record " << n;
    }
  }
}

TEST_F(Records, AFailedHeaderWriteLeavesTheAppendUncounted) {
  for (int16_t mode : {int16_t(0), int16_t(1)}) {
    Make({});
    TablePtr t = Open(mode);
    FaultPlan plan;
    plan.FailAt[FaultPlan::Write] = 2;  // the header, after the record and its end marks
    {
      ScopedFileSeam seam(FaultingFileSeam(plan));
      EXPECT_EQ(AddRecord(t.get(), AppendMark, Record(Rl, "one")), ErrDeviceFault);
    }
    // The count in memory, the header image and the dirty flag must all go back. A header left
    // dirty with a count of 1 could be written by a later close and bring the failed append back.
    EXPECT_EQ(t->RecCount, 0) << mode;
    EXPECT_EQ(t->HeaderRecCount(), 0) << mode;
    EXPECT_FALSE(t->HeaderDirty) << mode;
    // The next append takes the failed one's place: "one" is never counted.
    ASSERT_EQ(AddRecord(t.get(), AppendMark, Record(Rl, "two")), 0);
    ASSERT_EQ(CloseTable(t), 0);
    EXPECT_EQ(Le32At(Bytes(), 4), 1u) << mode;
    EXPECT_EQ(Rec(1), Padded(" two")) << mode;
  }
}

TEST_F(Records, ASharedCloseNeverLowersTheCountOnDisk) {
  struct Case {
    uint32_t onDisk, pending, after;
  };
  // A header change still pending at close (write-through off, or a failed write): under
  // the lock it is written only when it raises the count.
  for (Case c : {Case{3, 1, 3}, Case{2, 2, 2}, Case{0, 1, 1}}) {
    Make({" a", " b", " c"});
    TablePtr t = Open(1);
    std::string b = Bytes();
    PutLe32(b, 4, c.onDisk);
    WriteBytes(Path, b);
    // Sets the pending count straight in the header image, low byte first, so 1 is stored as 01 00
    // 00 00. The disk count was changed after the open, so this handle has not seen it.
    for (int i = 0; i < 4; ++i) t->Header[4 + size_t(i)] = uint8_t(c.pending >> (8 * i));
    t->HeaderDirty = true;
    ASSERT_EQ(CloseTable(t), 0);
    EXPECT_EQ(Le32At(Bytes(), 4), c.after) << c.onDisk << " on disk, " << c.pending << " pending";
  }
}

TEST_F(Records, ACountNearTheLimitNeverOverflowsTheWindow) {
  for (uint8_t strategy : {BufferForward, BufferCentred}) {
    Make({" only", " b", " c"});
    std::string b = Bytes();
    PutLe32(b, 4, 0x7FFFFFFFu);
    WriteBytes(Path, b);
    // Neither window is larger than the three records really in the file, so reading record 1 can
    // fill it although the header counts far more.
    Settings().BufferRecords = strategy == BufferCentred ? 3 : 1;
    Settings().BufferStrategy = strategy;
    TablePtr t = Open(0);
    std::vector<uint8_t> r(Rl);
    int16_t status;
    // The lowest int32_t is written as a subtraction because 2147483648 does not fit in an int.
    // The highest number is within the count, so it gets past the range check and fails only when
    // the file turns out too short.
    for (int32_t n : {0, -1, -2147483647 - 1, 2147483647}) {
      const int16_t code = GetRecord(t.get(), n, r, status);
      EXPECT_TRUE(code == ErrRecordRange || code == ErrReadShort) << n << ": " << code;
    }
    EXPECT_EQ(Read(t.get(), 1), Padded(" only"));
    // This record starts near offset 19.3 billion, so the position must be computed in 64 bits.
    // The append after it would need a count above the int32_t maximum and is refused.
    EXPECT_EQ(PutRecord(t.get(), 2147483647, Record(Rl, "x")), 0);  // past the file's end
    EXPECT_EQ(AddRecord(t.get(), AppendMark, Record(Rl, "x")), ErrRecordRange);
  }
}

TEST_F(Records, NoAppendBehindAHoleWhenTheCountExceedsTheFile) {
  Make({" r1", " r2", " r3", " r4", " r5"});
  std::string b = Bytes();
  PutLe32(b, 4, 15);
  WriteBytes(Path, b);
  for (int16_t mode : {int16_t(0), int16_t(1)}) {
    TablePtr t = Open(mode);
    // Record 16 would start at 65 + 15 * 9 = 200, but the file ends at 111. Writing there would
    // leave a gap that the count presents as records 6 to 15.
    EXPECT_EQ(AddRecord(t.get(), AppendMark, Record(Rl, "new")), ErrCountPastEnd) << mode;
    EXPECT_EQ(Bytes(), b) << "nothing written";
    EXPECT_EQ(Read(t.get(), 5), Padded(" r5")) << "reading what is there still works";
  }
  // Exactly as many records as counted, the end mark cut off: appending is fine.
  Make({" r1", " r2"}, "");
  // Here the file ends at 65 + 2 * 9 = 83, exactly where record 3 begins, so there is no gap.
  TablePtr t = Open(0);
  EXPECT_EQ(AddRecord(t.get(), AppendMark, Record(Rl, "r3")), 0);
}

TEST_F(Records, TheFieldDescriptorsComeInOneRead) {
  DbfImage img;
  img.Fields = LogFields();
  WriteBytes(Path, img.Bytes() + "\x1A");
  int descriptorReads = 0;
  FileSeam base = RealFileSeam();
  FileSeam counting = base;
  // Calls go on through base, a separate copy, because calling through counting would recurse. A
  // read is counted by where it starts: the 23 descriptors fill offsets 32 to 767, and reading
  // them one by one would count 23.
  counting.PRead = [&](int fd, void* buf, size_t n, off_t off) {
    if (off >= 32 && off < 32 + 32 * 23) ++descriptorReads;  // before the terminator
    return base.PRead(fd, buf, n, off);
  };
  ScopedFileSeam seam(counting);
  TablePtr t = Open(1);
  EXPECT_EQ(t->FieldCount, 23);
  EXPECT_EQ(descriptorReads, 1);
}

}  // namespace
