// Adding a record through the form: what a new record holds, the field order with full
// and empty labels, the escape prompt, the FN16 answers, the screen while editing.
#include <gtest/gtest.h>

#include "entry_fixture.h"

using namespace door;
using entrytest::EntryRig;
using entrytest::RigOptions;

namespace {

// The number of the one field (FN01..FN15) whose value holds the marker, 0 if none does.
int FieldHolding(const entrytest::FileRecord& r, char marker) {
  int found = 0;
  for (int f = FN01; f <= FN15; ++f)
    if (r.Value[f].find(marker) != std::string::npos) {
      EXPECT_EQ(found, 0) << "marker in two fields";
      found = f + 1;
    }
  return found;
}

}  // namespace

TEST(EntryAdd, NewRecordHoldsTypedValuesPresetsTimesAndTheKeyDigest) {
  EntryRig rig({.Hour = 9, .Minute = 41});
  // FN01 "General" + "x", FN02 replaced, then the memo pad from FN03 with two lines.
  rig.Type("x");
  rig.Keys({vor::KeyEnter, vor::KeyCtrlY});
  rig.Type("Closed");
  rig.Keys({vor::KeyEnter, vor::KeyCtrlP});
  rig.Type("first line");
  rig.Keys({vor::KeyEnter});
  rig.Type("second line");
  rig.Keys({vor::KeyCtrlEnter});
  rig.Run();

  ASSERT_EQ(rig.RecordCount(), 1u);
  const auto r = rig.Record(1);
  EXPECT_EQ(r.Flag, ' ');
  EXPECT_EQ(r[FN01], "Generalx");
  EXPECT_EQ(r[FN02], "Closed");
  EXPECT_EQ(r[FN03], "tester");
  EXPECT_EQ(r[FN04], "");
  EXPECT_EQ(r[STARTDATE], "01/01/91");
  EXPECT_EQ(r[STARTTIME], "09:41");
  EXPECT_EQ(r[STOPDATE], "01/01/91");
  EXPECT_EQ(r[STOPTIME], "09:41");
  EXPECT_EQ(r[ELAPSETIME], "00:00");
  EXPECT_EQ(r[FN17], entrytest::KeyDigest());
  EXPECT_EQ(r[FN17].find(entrytest::kUserKey), std::string::npos);
  EXPECT_EQ(rig.Memo(1), "first line\r\nsecond line");
  // The notice was shown; the screen is closed on return.
  const std::string notice = "Record Added. VORLAN IS NOW TOGGLED OFF! ";
  EXPECT_EQ(rig.At(6, 16, int(notice.size())), notice);
  EXPECT_FALSE(rig.S.RecordOpen);
  EXPECT_FALSE(rig.S.ReviseMode);
  EXPECT_EQ(rig.S.StartDate, -1);
  EXPECT_EQ(rig.S.StartTime, -1);
}

TEST(EntryAdd, UntouchedMemoIsStoredEmptyEvenAfterAnotherRecordsMemo) {
  EntryRig rig;
  // What browse or a preview left in MemoText must not become the new record's memo.
  const std::string stale = "someone else's memo";
  std::copy(stale.begin(), stale.end(), rig.Db.MemoText.begin());
  rig.Db.MemoText[stale.size()] = 0x1A;
  rig.Keys({vor::KeyCtrlEnter});
  rig.Run();
  ASSERT_EQ(rig.RecordCount(), 1u);
  EXPECT_EQ(rig.Memo(1), "");
  EXPECT_EQ(rig.NextBlock(), 2u);  // one block even for an empty memo
}

TEST(EntryAdd, DoorModePresetsComeFromTheCallerAndFn17IsTheDigest) {
  EntryRig rig({.Door = true});
  std::string help;
  rig.Then([&](vor::ScreenKit& k) {
    help = rig.At(22, 3, 77);  // no Ctrl-R: a door reads no files in
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  rig.Run();
  EXPECT_EQ(help, "Press <CTRL><P> for memo, <CTRL><ENTER> or <CTRL><J> for save.               ");
  const auto r = rig.Record(1);
  EXPECT_EQ(r[FN03], "Grace H");
  EXPECT_EQ(r[FN07], "Arlington, VA");
  EXPECT_EQ(r[FN09], "703-555-0199");
  EXPECT_EQ(r[FN10], "703-555-0100");
  EXPECT_EQ(r[FN17], entrytest::KeyDigest());
}

// A value is edited in the column the form shows it in: entering the Status field does
// not move "Open" left to the end of its label.
TEST(EntryAdd, AValueStaysWhereTheFormShowsItWhenItsFieldIsEntered) {
  EntryRig rig;
  int looked = 0;
  rig.Then([&](vor::ScreenKit& k) {
    ++looked;
    EXPECT_EQ(rig.At(3, 16, 7), "General");
    EXPECT_EQ(k.cursor.row, 3);
    EXPECT_EQ(k.cursor.col, 23);
    vor::PushKeys(k, {vor::KeyEnter});
  });
  rig.Then([&](vor::ScreenKit& k) {
    ++looked;
    EXPECT_EQ(rig.At(3, 40, 18), "Status:       Open");
    EXPECT_EQ(vor::AttrAt(k, 3, 40), rig.S.HighlightAttr);
    EXPECT_EQ(k.cursor.row, 3);
    EXPECT_EQ(k.cursor.col, 58);
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  rig.Run();
  EXPECT_EQ(looked, 2);
  EXPECT_EQ(rig.Record(1)[FN02], "Open");
}

TEST(EntryAdd, NoUserKeyLeavesFn17Blank) {
  EntryRig rig;
  rig.S.UserKey.clear();
  rig.S.UserKeyDigest.clear();
  rig.Keys({vor::KeyCtrlEnter});
  rig.Run();
  EXPECT_EQ(rig.Record(1)[FN17], "");
}

TEST(EntryAdd, FormShowsLabelsPresetsHelpLineAndAddMarker) {
  EntryRig rig;
  bool looked = false;
  rig.Then([&](vor::ScreenKit& k) {
    looked = true;
    EXPECT_EQ(rig.At(3, 3, 9), "Category:");
    EXPECT_EQ(vor::AttrAt(k, 3, 3), rig.S.HighlightAttr);
    EXPECT_EQ(rig.At(3, 40, 7), "Status:");
    EXPECT_EQ(rig.At(9, 66, 9), "Follow up");
    EXPECT_EQ(rig.At(3, 54, 4), "Open");  // FN02's preset at its value column
    EXPECT_EQ(rig.At(3, 72, 6), "tester");
    EXPECT_EQ(rig.At(9, 76, 3), "NO ");
    EXPECT_EQ(rig.At(22, 3, 77),
              "Press <CTRL><P> memo, <CTRL><R> read, <CTRL><ENTER> or <CTRL><J> save.       ");
    EXPECT_EQ(vor::AttrAt(k, 22, 3), rig.S.HighlightAttr);
    EXPECT_EQ(rig.At(23, 28, 5), "<ON >");
    // The timing line runs: start and stop of now, no time elapsed yet.
    EXPECT_EQ(rig.At(2, 10, 8), "01/01/91");
    EXPECT_EQ(rig.At(2, 57, 5), "00:00");
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  rig.Run();
  EXPECT_TRUE(looked);
}

// Where typing lands after a series of moves, with all labels, then with some empty.
struct FieldMoveCase {
  const char* Name;
  std::vector<int> EmptyLabels;    // FN numbers whose label is empty
  std::vector<uint16_t> Moves;
  int ExpectedField;               // 16: FN16 answered with y
};
void PrintTo(const FieldMoveCase& c, std::ostream* os) { *os << c.Name; }

class EntryFieldOrder : public ::testing::TestWithParam<FieldMoveCase> {};

TEST_P(EntryFieldOrder, TypingLandsInTheExpectedField) {
  const FieldMoveCase& c = GetParam();
  EntryRig rig;
  for (int f : c.EmptyLabels) rig.S.FieldLabels[f - 1].clear();
  vor::PushKeys(rig.Kit, c.Moves);
  rig.Type(c.ExpectedField == 16 ? "y" : "Q");
  rig.Keys({vor::KeyCtrlEnter});
  rig.Run();
  ASSERT_EQ(rig.RecordCount(), 1u);
  const auto r = rig.Record(1);
  if (c.ExpectedField == 16) {
    EXPECT_EQ(r[FN16], "T");
    EXPECT_EQ(FieldHolding(r, 'Q'), 0);
  } else {
    EXPECT_EQ(FieldHolding(r, 'Q'), c.ExpectedField);
  }
}

using K = std::vector<uint16_t>;
constexpr uint16_t kEnter = vor::KeyEnter, kUp = vor::KeyUp, kDown = vor::KeyDown,
                   kHome = vor::KeyHome, kEnd = vor::KeyEnd;

INSTANTIATE_TEST_SUITE_P(
    Moves, EntryFieldOrder,
    ::testing::Values(
        FieldMoveCase{"FirstField", {}, {}, 1},
        FieldMoveCase{"EnterMovesOn", {}, K{kEnter, kEnter, kEnter}, 4},
        FieldMoveCase{"DownMovesOn", {}, K{kDown, kDown}, 3},
        FieldMoveCase{"UpMovesBack", {}, K{kEnter, kEnter, kEnter, kUp}, 3},
        FieldMoveCase{"UpOnFn01WrapsToFn16", {}, K{kUp}, 16},
        FieldMoveCase{"EndGoesToFn16", {}, K{kEnter, kEnd}, 16},
        FieldMoveCase{"HomeGoesToFn01", {}, K{kEnter, kEnter, kEnter, kEnter, kHome}, 1},
        FieldMoveCase{"HomeOnFn01Stays", {}, K{kHome}, 1},
        FieldMoveCase{"EnterThroughAllToFn15", {}, K(14, kEnter), 15},
        FieldMoveCase{"UpOnFn16GoesToFn15", {}, K{kEnd, kUp}, 15},
        FieldMoveCase{"EmptyFn03IsPassedOver", {3}, K{kEnter, kEnter}, 4},
        FieldMoveCase{"UpOnFn04StaysWhenFn03Empty", {3}, K{kEnter, kEnter, kUp}, 4},
        FieldMoveCase{"EmptyFn01IsPassedOver", {1}, K{}, 2},
        FieldMoveCase{"EmptyFn04IsStillEdited", {4}, K{kEnter, kEnter, kEnter}, 4},
        FieldMoveCase{"RunOfEmptyLabelsPassedOver", {6, 7, 8, 9, 10},
                      K{kEnter, kEnter, kEnter, kEnter, kEnter}, 11}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EntryFieldOrder, DownOrEnterOnFn16OpensThePadAndEscapeReturnsToFn01) {
  for (uint16_t leave : {vor::KeyDown, vor::KeyEnter}) {
    SCOPED_TRACE(vor::KeyName(leave));
    EntryRig rig;
    rig.Keys({vor::KeyEnd, leave});
    rig.Type("pad text");
    rig.Keys({vor::KeyEscape});  // the typed text stays in the memo
    rig.Type("Q");
    rig.Keys({vor::KeyCtrlEnter});
    rig.Run();
    ASSERT_EQ(rig.RecordCount(), 1u);
    EXPECT_EQ(FieldHolding(rig.Record(1), 'Q'), 1);
    EXPECT_EQ(rig.Memo(1), "pad text");
  }
}

TEST(EntryFieldOrder, CtrlEnterInThePadSavesTheRecord) {
  EntryRig rig;
  rig.Keys({vor::KeyCtrlP});
  rig.Type("saved from the pad");
  bool padHelp = false;
  rig.Then([&](vor::ScreenKit& k) {
    padHelp = rig.At(22, 3, 67) ==
              "Press <CTRL><ENTER> or <CTRL><J> to save or, <ESC> to transfer back";
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  rig.Run();
  EXPECT_TRUE(padHelp);
  ASSERT_EQ(rig.RecordCount(), 1u);
  EXPECT_EQ(rig.Memo(1), "saved from the pad");
}

// The escape prompt: which answers leave, which save, and where editing resumes.
struct EscapeCase {
  const char* Name;
  std::vector<int> EmptyLabels;
  std::vector<uint16_t> Keys;  // ending with the prompt's answer
  bool Saved;
  int MarkerField;             // field holding Q when saved, 0 for none
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.Name; }

class EntryEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EntryEscape, AnswerDecides) {
  const EscapeCase& c = GetParam();
  EntryRig rig;
  for (int f : c.EmptyLabels) rig.S.FieldLabels[f - 1].clear();
  vor::PushKeys(rig.Kit, c.Keys);
  rig.Run();
  EXPECT_EQ(rig.RecordCount(), c.Saved ? 1u : 0u);
  EXPECT_EQ(rig.NextBlock(), c.Saved ? 2u : 1u);  // nothing written when not saved
  if (c.Saved) {
    EXPECT_EQ(FieldHolding(rig.Record(1), 'Q'), c.MarkerField);
  }
  EXPECT_FALSE(rig.S.RecordOpen);
  EXPECT_EQ(rig.S.StartTime, -1);
}

constexpr uint16_t kEsc = vor::KeyEscape, kQ = 0x1051, kSave = vor::KeyCtrlEnter;
constexpr uint16_t kN = 0x316E, kY = 0x1559, kX = 0x2D78;

INSTANTIATE_TEST_SUITE_P(
    Answers, EntryEscape,
    ::testing::Values(
        EscapeCase{"EnterLeavesWithoutSaving", {}, K{kEsc, kEnter}, false, 0},
        EscapeCase{"NLeavesWithoutSaving", {}, K{kEnter, kEsc, kN}, false, 0},
        EscapeCase{"OtherKeysAreIgnored", {}, K{kEsc, kX, kQ, kN}, false, 0},
        EscapeCase{"YSaves", {}, K{kQ, kEsc, kY}, true, 1},
        EscapeCase{"EscapeResumesOnSameField", {},
                   K{kEnter, kEnter, kEnter, kEnter, kEsc, kEsc, kQ, kSave}, true, 5},
        EscapeCase{"EscapeOnFn01ResumesOnFn02", {}, K{kEsc, kEsc, kQ, kSave}, true, 2},
        EscapeCase{"EscapeOnFn01ResumesOnNextShownField", {2}, K{kEsc, kEsc, kQ, kSave}, true,
                   3}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EntryEscape, PromptShowsOnTheDividerWhichComesBackAfter) {
  EntryRig rig;
  rig.Keys({vor::KeyEscape});
  rig.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(rig.At(10, 17, 40), " ESCAPE FROM EDIT!  Save the record? [N]");
    EXPECT_EQ(vor::AttrAt(k, 10, 17), rig.S.AlertAttr);
    vor::PushKeys(k, {vor::KeyEscape});
  });
  rig.Then([&](vor::ScreenKit& k) {
    // Back on the form: the divider is whole again.
    EXPECT_EQ(rig.At(10, 29, 14), "< MEMO FIELD >");
    EXPECT_EQ(vor::CharAt(k, 10, 17), 0xCD);
    EXPECT_EQ(vor::CharAt(k, 10, 57), 0xCD);
    vor::PushKeys(k, {vor::KeyEscape, vor::KeyEnter});
  });
  rig.Run();
  EXPECT_EQ(rig.RecordCount(), 0u);
}

// FN16: only Y or y give "T"; the earlier answer is not kept by passing through.
struct YesNoCase {
  const char* Typed;
  const char* Stored;
  const char* Shown;
};
void PrintTo(const YesNoCase& c, std::ostream* os) { *os << '"' << c.Typed << '"'; }

class EntryYesNo : public ::testing::TestWithParam<YesNoCase> {};

TEST_P(EntryYesNo, AnswerIsStoredAndShown) {
  EntryRig rig;
  rig.Keys({vor::KeyEnd});
  rig.Type(GetParam().Typed);
  rig.Keys({vor::KeyEnter});  // on into the memo pad
  std::string shown;
  rig.Then([&](vor::ScreenKit& k) {
    shown = rig.At(9, 76, 3);
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  rig.Run();
  EXPECT_EQ(shown, GetParam().Shown);
  EXPECT_EQ(rig.Record(1)[FN16], GetParam().Stored);
}

INSTANTIATE_TEST_SUITE_P(Answers, EntryYesNo,
                         ::testing::Values(YesNoCase{"y", "T", "YES"}, YesNoCase{"Y", "T", "YES"},
                                           YesNoCase{"n", "F", "NO "}, YesNoCase{"", "F", "NO "},
                                           YesNoCase{"x", "F", "NO "}));

TEST(EntryYesNo, PassingThroughFn16OfAYesRecordMakesItNo) {
  EntryRig rig;
  rig.Keys({vor::KeyEnd});
  rig.Type("y");
  rig.Keys({vor::KeyCtrlEnter});
  rig.Run();
  ASSERT_EQ(rig.Record(1)[FN16], "T");

  rig.HandOver(1);
  ASSERT_TRUE(rig.S.YesNoFlag);
  rig.Keys({vor::KeyEnd, vor::KeyEnter, vor::KeyCtrlEnter, 0x1352 /* R */});
  rig.Run();
  ASSERT_EQ(rig.RecordCount(), 1u);
  EXPECT_EQ(rig.Record(1)[FN16], "F");
}
