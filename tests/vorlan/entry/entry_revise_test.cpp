// Revising a record handed over by browse or search: the opening, the re-write prompt
// with its answers and the abandon confirmation, the memo's blocks, the refused save.
#include <gtest/gtest.h>

#include "engine/file_faults.h"
#include "entry_fixture.h"

using namespace door;
using entrytest::EntryRig;

namespace {

constexpr uint16_t kR = 0x1372, kBigR = 0x1352, kN = 0x316E, kBigN = 0x314E, kY = 0x1579,
                   kX = 0x2D78;

enum class Outcome { Rewritten, Appended, Abandoned };

struct RewriteCase {
  const char* Name;
  std::vector<uint16_t> Answers;  // keys at the re-write prompt
  Outcome Expected;
};
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.Name; }

class EntryRewritePrompt : public ::testing::TestWithParam<RewriteCase> {};

}  // namespace

TEST_P(EntryRewritePrompt, AnswerDecidesWhereTheRevisionGoes) {
  const RewriteCase& c = GetParam();
  EntryRig rig({.Hour = 10});
  // Written before digests: FN17 holds the owner's key in the clear.
  rig.Seed("old value", "old memo",
           {{STARTTIME, "09:00"}, {ELAPSETIME, "00:10"}, {FN17, entrytest::kUserKey}});
  const std::string dbfBefore = rig.Dbf(), dbtBefore = rig.Dbt();
  const auto before = rig.Record(1);
  rig.WatchNotices();

  rig.HandOver(1);
  rig.Keys({vor::KeyCtrlY});
  rig.Type("new value");
  // Thirty minutes of work, then the save.
  rig.After(30 * 60 * 1000, {vor::KeyCtrlEnter});
  rig.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(rig.At(22, 19, 39), "Press <R> for Re-Write or <N> for New: ");
    EXPECT_EQ(vor::AttrAt(k, 22, 19), rig.S.AlertAttr);
    EXPECT_EQ(vor::CharAt(k, 21, 17), 0xD5);
    EXPECT_EQ(vor::CharAt(k, 21, 62), 0xB8);
    EXPECT_EQ(vor::CharAt(k, 22, 17), 0xB3);
    EXPECT_EQ(vor::CharAt(k, 22, 62), 0xB3);
    // The box's bottom edge, over the menu bar while the question stands.
    EXPECT_EQ(rig.At(23, 17, 46), "\xD4" + std::string(44, '\xCD') + "\xBE");
    EXPECT_EQ(k.cursor.row, 22);
    EXPECT_EQ(k.cursor.col, 58);
    vor::PushKeys(k, c.Answers);
  });
  rig.Run();
  // The menu bar is back afterwards: nothing of the box's edge is left.
  EXPECT_EQ(rig.Row(23).find('\xD4'), std::string::npos);
  EXPECT_EQ(rig.Row(23).find('\xBE'), std::string::npos);

  switch (c.Expected) {
    case Outcome::Rewritten: {
      ASSERT_EQ(rig.RecordCount(), 1u);
      const auto r = rig.Record(1);
      EXPECT_EQ(r[FN01], "new value");
      EXPECT_EQ(r[STARTDATE], before[STARTDATE]);
      EXPECT_EQ(r[STARTTIME], "09:00");
      EXPECT_EQ(r[STOPTIME], "10:30");
      EXPECT_EQ(r[ELAPSETIME], "00:40");  // 10 minutes before, 30 now
      EXPECT_EQ(r[MEMOFLD], before[MEMOFLD]);
      EXPECT_EQ(rig.Memo(1), "old memo");
      EXPECT_EQ(r[FN17], entrytest::KeyDigest())
          << "the owner's key in the clear gives way to its digest";
      EXPECT_EQ(rig.NextBlock(), 2u);
      EXPECT_TRUE(rig.WasShown("Log Record revised. VORLAN IS NOW TOGGLED OFF!"));
      break;
    }
    case Outcome::Appended: {
      ASSERT_EQ(rig.RecordCount(), 2u);
      const auto old = rig.Record(1), added = rig.Record(2);
      EXPECT_EQ(old.Value, before.Value);
      EXPECT_EQ(added[FN01], "new value");
      EXPECT_EQ(added[STARTDATE], before[STARTDATE]);
      EXPECT_EQ(added[STARTTIME], "09:00");
      EXPECT_EQ(added[ELAPSETIME], "01:30");  // from the old record's start
      EXPECT_NE(added[MEMOFLD], before[MEMOFLD]);
      EXPECT_EQ(rig.Memo(2), "old memo");
      EXPECT_EQ(added[FN17], entrytest::KeyDigest()) << "a new record gets the digest, never a key";
      EXPECT_TRUE(rig.WasShown("Record Added. VORLAN IS NOW TOGGLED OFF!"));
      break;
    }
    case Outcome::Abandoned:
      EXPECT_EQ(rig.Dbf(), dbfBefore);
      EXPECT_EQ(rig.Dbt(), dbtBefore);
      EXPECT_TRUE(rig.WasShown("ABANDONING THE RECORD.. VORLAN IS NOW TOGGLED OFF!"));
      break;
  }
  EXPECT_FALSE(rig.S.ReviseMode);
  EXPECT_FALSE(rig.S.RecordOpen);
  EXPECT_FALSE(rig.S.BrowseMode);
  EXPECT_FALSE(rig.S.EditRequested);
  EXPECT_EQ(rig.S.StartTime, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EntryRewritePrompt,
    ::testing::Values(RewriteCase{"R", {kR}, Outcome::Rewritten},
                      RewriteCase{"CapitalR", {kBigR}, Outcome::Rewritten},
                      RewriteCase{"N", {kN}, Outcome::Appended},
                      RewriteCase{"OtherKeyAsksAgain", {kX, vor::KeyEnter, kR}, Outcome::Rewritten},
                      RewriteCase{"EscapeThenYesAbandons", {vor::KeyEscape, kY}, Outcome::Abandoned},
                      RewriteCase{"EscapeThenNoAsksAgain", {vor::KeyEscape, kN, kBigN},
                                  Outcome::Appended},
                      RewriteCase{"EscapeThenEnterIsNo", {vor::KeyEscape, vor::KeyEnter, kR},
                                  Outcome::Rewritten}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EntryRevise, ARewriteUnderTheOverrideKeepsTheOtherOwnersKey) {
  for (const char* owner : {"someone else", "$a2i1$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}) {
    SCOPED_TRACE(owner);
    EntryRig rig;
    rig.S.OwnerOverride = true;
    rig.Seed("old", "memo", {{FN17, owner}});
    rig.HandOver(1);
    rig.Then([&](vor::ScreenKit& k) { vor::PushKeys(k, {vor::KeyCtrlEnter, kR}); });
    rig.Run();
    EXPECT_EQ(rig.Record(1)[FN17], owner);
  }
}

TEST(EntryRevise, OpeningTellsTheModeShowsTheRecordTrimmedAndItsMemo) {
  for (bool fromBrowse : {true, false}) {
    SCOPED_TRACE(fromBrowse ? "browse" : "search");
    EntryRig rig;
    rig.Seed("old", entrytest::CrLf({"line one", "line two"}), {{FN02, "Closed"}});
    rig.WatchNotices();
    rig.HandOver(1, fromBrowse);
    ASSERT_EQ(rig.S.WorkingEntry[FN01].size(), LogEntry::Capacity(FN01));  // full width, blanks
    rig.Then([&](vor::ScreenKit& k) {
      // FN01 is edited at its value column, where the form shows it; FN02 shows there too.
      EXPECT_EQ(rig.At(3, 16, 4), "old ");
      EXPECT_EQ(rig.At(3, 54, 6), "Closed");
      EXPECT_EQ(rig.At(11, 3, 8), "line one");
      EXPECT_EQ(rig.At(12, 3, 8), "line two");
      EXPECT_EQ(rig.Row(6).find("changing"), std::string::npos);  // the notice is gone
      EXPECT_EQ(rig.At(23, 28, 5), "<ON >");
      vor::PushText(k, "er");  // typed behind the trimmed text, not past its blanks
      vor::PushKeys(k, {vor::KeyCtrlEnter, kR});
    });
    rig.Run();
    EXPECT_TRUE(rig.WasShown(fromBrowse ? "changing from BROWSE to EDIT mode, returning..."
                                        : "changing from SEARCH to EDIT mode, returning..."));
    EXPECT_EQ(rig.Record(1)[FN01], "older");
    EXPECT_EQ(rig.Memo(1), entrytest::CrLf({"line one", "line two"}));
  }
}

// A revised memo goes to new blocks only when it needs more than it had; otherwise it is
// rewritten where it is, and the memo behind it stays whole.
struct MemoGrowthCase {
  const char* Name;
  size_t Before;
  std::vector<uint16_t> PadKeys;
  size_t After;
  bool NewBlocks;
};
void PrintTo(const MemoGrowthCase& c, std::ostream* os) { *os << c.Name; }

class EntryMemoBlocks : public ::testing::TestWithParam<MemoGrowthCase> {};

TEST_P(EntryMemoBlocks, GrowingPastABlockMovesTheMemo) {
  const MemoGrowthCase& c = GetParam();
  EntryRig rig;
  const std::string before = entrytest::MemoOfLength(c.Before);
  rig.Seed("first", before);
  rig.Seed("second", "the memo behind");
  const std::string ref1 = rig.Record(1)[MEMOFLD];
  const uint32_t nextBefore = rig.NextBlock();

  rig.HandOver(1);
  rig.Keys({vor::KeyCtrlP});
  vor::PushKeys(rig.Kit, c.PadKeys);
  rig.Keys({vor::KeyCtrlEnter, kR});
  rig.Run();

  ASSERT_EQ(rig.RecordCount(), 2u);
  const std::string after = rig.Memo(1);
  EXPECT_EQ(after.size(), c.After);
  EXPECT_EQ(after.substr(0, std::min(c.Before, c.After)),
            before.substr(0, std::min(c.Before, c.After)));
  EXPECT_EQ(rig.Memo(2), "the memo behind");
  if (c.NewBlocks) {
    EXPECT_NE(rig.Record(1)[MEMOFLD], ref1);
    EXPECT_EQ(std::stoul(rig.Record(1)[MEMOFLD]), nextBefore);
    EXPECT_GT(rig.NextBlock(), nextBefore);
  } else {
    EXPECT_EQ(rig.Record(1)[MEMOFLD], ref1);
    EXPECT_EQ(rig.NextBlock(), nextBefore);
  }
}

constexpr uint16_t kZ = 0x2C7A;

INSTANTIATE_TEST_SUITE_P(
    Sizes, EntryMemoBlocks,
    ::testing::Values(MemoGrowthCase{"From511To512", 511, {kZ}, 512, true},
                      // 511 bytes and two end marks do not fit one block: new blocks.
                      MemoGrowthCase{"From510To511", 510, {kZ}, 511, true},
                      MemoGrowthCase{"Unchanged511", 511, {}, 511, true},
                      MemoGrowthCase{"ShrinkFrom1000", 1000, {vor::KeyBackspace}, 999, false},
                      MemoGrowthCase{"EmptyToOneCharacter", 0, {kZ}, 1, false},
                      MemoGrowthCase{"From1023To1024", 1023, {kZ}, 1024, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EntryRevise, RecordChangedByAnotherUserIsNotOverwritten) {
  EntryRig rig;
  rig.Seed("mine", "memo");
  rig.HandOver(1);
  // Another user changes the record meanwhile (FN01's first byte in the file).
  std::string bytes = rig.Dbf();
  const size_t firstField = entrytest::Le16At(bytes, 8) + 1;
  bytes[firstField] = 'M';
  entrytest::WriteBytes(rig.Db.DataFileName, bytes);
  rig.WatchNotices();
  rig.Type("!");
  rig.Keys({vor::KeyCtrlEnter, kR});
  rig.Run();
  EXPECT_EQ(rig.Record(1)[FN01], "Mine");
  EXPECT_TRUE(rig.WasShown("Values Not Saved! Someone Changed Your Record!"));
  EXPECT_FALSE(rig.WasShown("Log Record revised"));
  EXPECT_FALSE(rig.S.RecordOpen);
}

TEST(EntryRevise, RecordWithoutMemoBlockGetsNewBlocks) {
  // A record written by another program may carry no memo reference at all.
  EntryRig rig;
  rig.Seed("no memo", "");
  std::string bytes = rig.Dbf();
  const size_t memoField = entrytest::Le16At(bytes, 8) + entrytest::Le16At(bytes, 10) - 10;
  bytes.replace(memoField, 10, std::string(10, ' '));
  entrytest::WriteBytes(rig.Db.DataFileName, bytes);
  rig.HandOver(1);
  rig.Keys({vor::KeyCtrlP});
  rig.Type("now with a memo");
  rig.Keys({vor::KeyCtrlEnter, kR});
  rig.Run();
  ASSERT_EQ(rig.RecordCount(), 1u);
  EXPECT_EQ(rig.Memo(1), "now with a memo");
}

// The memo of a revised record could not be read (the pad starts empty): saving must not
// write that empty pad over the memo. Untouched, the memo stays where it is; a memo the
// user writes instead goes to new blocks, leaving the old blocks as they were.
TEST(EntryRevise, MemoThatCouldNotBeReadIsNeverWrittenOver) {
  struct Case {
    const char* Name;
    std::vector<uint16_t> MemoKeys;  // typed after Ctrl-P; none: the pad is never opened
    const char* ExpectedMemo;
    bool NewBlocks;
  } cases[] = {
      {"Untouched", {}, "old memo", false},
      {"Rewritten", {0x1E61, 0x1E61}, "aa", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EntryRig rig;
    rig.Seed("mine", "old memo");
    const auto before = rig.Record(1);
    const uint32_t nextBefore = rig.NextBlock();
    rig.HandOver(1);
    rig.WatchNotices();
    rig.Type("!");
    if (!c.MemoKeys.empty()) {
      rig.Keys({vor::KeyCtrlP});
      for (uint16_t k : c.MemoKeys) rig.Keys({k});
    }
    rig.Keys({vor::KeyCtrlEnter, kR});
    engine::FaultPlan plan;
    plan.FailAt[engine::FaultPlan::Read] = 1;  // the memo read as the screen opens
    {
      engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
      rig.Run();
    }
    EXPECT_TRUE(rig.WasShown("Can`t Get the Memo Field!"));
    EXPECT_TRUE(rig.WasShown("Log Record revised"));
    const auto after = rig.Record(1);
    EXPECT_EQ(after[FN01], "mine!");
    EXPECT_EQ(rig.Memo(1), c.ExpectedMemo);
    // The old memo's blocks still hold it, whatever the record points to now.
    EXPECT_EQ(rig.MemoAt(before[MEMOFLD]), "old memo");
    EXPECT_EQ(after[MEMOFLD] != before[MEMOFLD], c.NewBlocks);
    EXPECT_EQ(rig.NextBlock() > nextBefore, c.NewBlocks);
  }
}
