// Browse: the moves, stepping over deleted records, the too-many-deleted stop, where a
// browse starts, D and Enter, the shared-mode refresh, and a log past 32,767 records.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlan/browse/browse_fixture.h"

#include "vorlan/browse.h"
#include "db/db_layer.h"
#include "vorlan/record_delete.h"
#include "engine/file_faults.h"
#include "screen/keys.h"

namespace {

using namespace browsetest;
using vor::KeyDown;
using vor::KeyEnd;
using vor::KeyEscape;
using vor::KeyHome;
using vor::KeyPgDn;
using vor::KeyPgUp;
using vor::KeyUp;

// The detour through uint8_t keeps a byte above 0x7F from being sign-extended where char is
// signed: '\xF9' becomes 0x00F9, not 0xFFF9.
constexpr std::uint16_t Char(char c) { return std::uint16_t(std::uint8_t(c)); }

// Runs one browse: before each of keys, and before the closing Esc, notes the FN01 shown.
std::vector<std::string> Walk(EntryRig& r, const std::vector<std::vector<std::uint16_t>>& keys) {
  // The result holds one entry more than keys, because the closing stage notes the screen once
  // more before Esc. Stages that a test queued on the rig before calling Walk run first and are
  // not noted here.
  std::vector<std::string> shown;
  for (const auto& k : keys)
    r.Then([&shown, k](vor::ScreenKit& kit) {
      // The form is read before the keys go in, so an entry shows where the previous keys led.
      // Keys within one inner vector are pushed together, with no look at the screen between them.
      shown.push_back(ShownFn01(kit));
      vor::PushKeys(kit, k);
    });
  r.Then([&shown](vor::ScreenKit& kit) {
    shown.push_back(ShownFn01(kit));
    vor::PushKeys(kit, {KeyEscape});
  });
  door::BrowseRecords(r.S, r.Db, r.Kit);
  // A stage still queued means the browse returned without asking for those keys, so shown would
  // be short for a reason the comparison alone does not tell.
  EXPECT_TRUE(r.Stages.empty()) << "the browse ended early";
  // Leftover stages hold a reference to the local shown, which is gone once Walk returns; they
  // must not stay on the rig for a later browse to run.
  r.Stages.clear();
  return shown;
}

// One row of the move table. As in Walk, shown needs one entry more than keys, so a row with no
// keys still expects the record the browse starts on.
struct MoveCase {
  const char* name;
  int count;
  std::set<int> deleted;
  int start;  // 0: the first browse of the run
  std::vector<std::vector<std::uint16_t>> keys;
  std::vector<std::string> shown;  // FN01 before each key and at the end
};

class BrowseMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(BrowseMoves, ShowTheRecordsExpected) {
  const MoveCase& c = GetParam();
  BrowseRig rig(NumberedRecords(c.count, c.deleted));
  // A start above 0 puts the session in the state an earlier browse leaves behind. With 0 both
  // fields stay as the rig set them, which is how the first browse of a run is tested.
  if (c.start > 0) {
    rig->S.BrowseFromStart = false;
    rig->S.LastBrowsedRecord = c.start;
  }
  EXPECT_EQ(Walk(*rig, c.keys), c.shown);
}

// Page moves go 20 records and are held to the ends of the log: 15 - 20 gives 1, and 90 + 20 gives
// 100. Landing on a deleted record goes on in the direction of the move, and turns round at the
// end of the log: PgDn from 85 is held to 100, which is deleted, so 99 is shown. The last row has
// 25 deleted records in a row, the longest run shown here to be stepped over. The names must be
// unique and made of letters and digits, as the test library builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Table, BrowseMoves,
    ::testing::Values(
        MoveCase{"FirstBrowseStartsAtOne", 100, {}, 0, {{KeyDown}}, {"R1", "R2"}},
        MoveCase{"PgUpOn15GoesTo1", 100, {}, 15, {{KeyPgUp}}, {"R15", "R1"}},
        MoveCase{"PgUpOn40GoesBack20", 100, {}, 40, {{KeyPgUp}}, {"R40", "R20"}},
        MoveCase{"PgDnOn90Of100GoesTo100", 100, {}, 90, {{KeyPgDn}}, {"R90", "R100"}},
        MoveCase{"PgDnOn80GoesOn20", 100, {}, 80, {{KeyPgDn}}, {"R80", "R100"}},
        MoveCase{"PgDnOn10GoesOn20", 100, {}, 10, {{KeyPgDn}}, {"R10", "R30"}},
        MoveCase{"HomeAndEnd", 100, {}, 50, {{KeyEnd}, {KeyHome}}, {"R50", "R100", "R1"}},
        MoveCase{"DownOnLastAndUpOnFirstStay", 100, {}, 100,
                 {{KeyDown}, {KeyHome}, {KeyUp}}, {"R100", "R100", "R1", "R1"}},
        MoveCase{"KeypadDigits", 100, {}, 50,
                 {{Char('8')}, {Char('-')}, {Char('2')}, {Char('+')}, {Char('9')}, {Char('3')},
                  {Char('1')}, {Char('7')}},
                 {"R50", "R49", "R48", "R49", "R50", "R30", "R50", "R100", "R1"}},
        MoveCase{"OtherKeysAreIgnored", 10, {}, 5, {{Char('x')}, {vor::KeyF1}, {vor::KeyLeft}},
                 {"R5", "R5", "R5", "R5"}},
        MoveCase{"DownOverADeletedRun", 100, {5, 6, 7}, 4, {{KeyDown}}, {"R4", "R8"}},
        MoveCase{"UpOverADeletedRun", 100, {5, 6, 7}, 8, {{KeyUp}}, {"R8", "R4"}},
        MoveCase{"EndOntoDeletedLast", 100, {99, 100}, 1, {{KeyEnd}}, {"R1", "R98"}},
        MoveCase{"HomeOntoDeletedFirst", 100, {1, 2}, 50, {{KeyHome}}, {"R50", "R3"}},
        MoveCase{"PgDnOntoDeletedLastReverses", 100, {100}, 85, {{KeyPgDn}}, {"R85", "R99"}},
        MoveCase{"PgUpOntoDeletedFirstReverses", 100, {1, 2, 3}, 10, {{KeyPgUp}},
                 {"R10", "R4"}},
        MoveCase{"StartOnDeletedFirstGoesForward", 100, {1}, 0, {}, {"R2"}},
        MoveCase{"StartOnDeletedLastTurnsBack", 10, {10}, 10, {}, {"R9"}},
        MoveCase{"DeletedLastWhenDownFromTheOnlyOther", 2, {2}, 1, {{KeyDown}},
                 {"R1", "R1"}},
        MoveCase{"TwentyFiveDeletedInARowAreSteppedOver", 60,
                 {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26},
                 1, {{KeyDown}}, {"R1", "R27"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends are included, so Range(2, 27) has 26 members; from above to gives an empty set.
std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; ++i) s.insert(i);
  return s;
}

// Records 2 to 27 make a run of 26, one more than the longest run the move table steps over.
TEST(Browse, TwentySixDeletedInARowEndTheBrowseAndTheNextStartsThere) {
  BrowseRig rig(NumberedRecords(60, Range(2, 27)));
  rig->WatchNotices();
  // No stage pushes Esc: the browse has to return by itself after Down.
  rig->Then([](vor::ScreenKit& kit) { vor::PushKeys(kit, {KeyDown}); });
  door::BrowseRecords(rig->S, rig->Db, rig->Kit);
  EXPECT_TRUE(rig->WasShown("Encountered TOO MANY DELETED. Time to PACK, returning..."));
  // The place kept is the last deleted record reached, not record 1 where the browse stood, so the
  // next browse gets past the run instead of meeting it again.
  EXPECT_EQ(rig->S.LastBrowsedRecord, 27);
  EXPECT_FALSE(rig->S.BrowseMode);
  // The second browse starts on 27 (deleted) and steps on to 28.
  EXPECT_EQ(Walk(*rig, {}), std::vector<std::string>{"R28"});
}

TEST(Browse, AllDeletedEndsInTheNotice) {
  // Both logs are shorter than the run of 26 that stops a browse in the test above, so the notice
  // has to come without a run of that length. No keys are scripted either; the browse must end
  // unasked.
  for (int count : {1, 5}) {
    BrowseRig rig(NumberedRecords(count, Range(1, count)));
    rig->WatchNotices();
    door::BrowseRecords(rig->S, rig->Db, rig->Kit);
    EXPECT_TRUE(rig->WasShown("Encountered TOO MANY DELETED. Time to PACK, returning..."))
        << count;
    EXPECT_TRUE(rig->Stages.empty());
  }
}

// Records the file does not hold (a header that counts 35 more): End steps back over
// all of them to the last record there is, with one box and no "Time to PACK", which is
// about deleted records. Leaving the browse takes its counters off the frame.
TEST(Browse, AStretchOfUnreadableRecordsGivesOneBoxAndNoPackNotice) {
  // The header will count 40 while the file holds 5. End aims at 40 and steps back over 40 to 6,
  // which is 35 records and more than the deleted limit, so unreadable records must not count
  // towards it. From 4, Up passes the deleted 3 and shows 2.
  BrowseRig rig(NumberedRecords(5, {3}));
  CountPastTheEnd(*rig, 35);
  rig->WatchNotices();
  EXPECT_EQ(Walk(*rig, {{KeyEnd}, {KeyUp}, {KeyUp}}),
            (std::vector<std::string>{"R1", "R5", "R4", "R2"}));
  // The bell count stands in for the number of boxes: one for the whole stretch, not one for each
  // record.
  EXPECT_EQ(rig->Kit.test->bells, 1);
  EXPECT_TRUE(rig->WasShown("- Can`t Get the Record!"));
  EXPECT_FALSE(rig->WasShown("Time to PACK"));
  EXPECT_EQ(vor::RowText(rig->Kit, 1).find("ReadRec#"), std::string::npos);

  // A log none of whose records can be read says so, once.
  BrowseRig none(NumberedRecords(30));
  none->WatchNotices();
  engine::FaultPlan plan;
  // FailAt names a call by its number, so one more than the calls made so far means the next read;
  // Sticky makes the reads after it fail as well. The seam is put in after the rig has opened the
  // log, so opening it is not affected.
  plan.FailAt[engine::FaultPlan::Read] = plan.Calls[engine::FaultPlan::Read] + 1;
  plan.Sticky = true;
  engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
  door::BrowseRecords(none->S, none->Db, none->Kit);
  EXPECT_TRUE(none->WasShown("ERROR! No record of the log can be read, returning..."));
  EXPECT_FALSE(none->WasShown("Time to PACK"));
  EXPECT_EQ(none->Kit.test->bells, 1);
}

TEST(Browse, EmptyLogSaysSo) {
  BrowseRig rig({});
  rig->WatchNotices();
  door::BrowseRecords(rig->S, rig->Db, rig->Kit);
  EXPECT_TRUE(rig->WasShown("ERROR! There are no records to browse, returning..."));
  // A browse that found nothing leaves the flag set, so the next one still starts as a first
  // browse.
  EXPECT_TRUE(rig->S.BrowseFromStart);
  EXPECT_FALSE(rig->S.BrowseMode);
}

// A code an earlier operation left in DbError (its box long gone) does not stop a browse.
TEST(Browse, AnOldErrorCodeDoesNotStopTheBrowse) {
  BrowseRig rig(NumberedRecords(3));
  // Set after the rig has opened the log, so that opening cannot replace the code before the
  // browse sees it.
  rig->Db.DbError = 100;
  EXPECT_EQ(Walk(*rig, {{KeyDown}}), (std::vector<std::string>{"R1", "R2"}));
}

// A record that cannot be read is stepped over, not shown with the previous record's
// values under its number.
TEST(Browse, ARecordThatCannotBeReadIsSteppedOver) {
  BrowseRig rig(NumberedRecords(100));
  rig->WatchNotices();
  rig->S.BrowseFromStart = false;
  rig->S.LastBrowsedRecord = 10;
  engine::FaultPlan plan;
  // The plan is changed later, while this seam is in use, so the seam works on this very object.
  // Declared in this order, the plan outlives the seam, and the seam is taken out before the rig
  // is torn down.
  engine::ScopedFileSeam seam(engine::FaultingFileSeam(plan));
  std::string shown;
  rig->Then([&](vor::ScreenKit& k) {
    // Armed only once record 10 is on the screen, so the read that fails is the one End makes for
    // record 100. Without Sticky the following read works, and the browse settles on 99.
    plan.FailAt[engine::FaultPlan::Read] = plan.Calls[engine::FaultPlan::Read] + 1;
    vor::PushKeys(k, {KeyEnd});
  });
  rig->Then([&](vor::ScreenKit& k) {
    shown = ShownFn01(k);
    vor::PushKeys(k, {KeyEscape});
  });
  door::BrowseRecords(rig->S, rig->Db, rig->Kit);
  EXPECT_TRUE(rig->WasShown(" - Can`t Get the Record!"));
  EXPECT_EQ(shown, "R99");
  // The layer's record number has to follow the step back too, or it would name 100 while the form
  // shows 99.
  EXPECT_EQ(rig->Db.CurrentRecNo, 99);
}

TEST(Browse, SecondBrowseStartsWhereTheFirstEnded) {
  BrowseRig rig(NumberedRecords(30));
  EXPECT_EQ(Walk(*rig, {{KeyDown}, {KeyDown}}), (std::vector<std::string>{"R1", "R2", "R3"}));
  EXPECT_FALSE(rig->S.BrowseFromStart);
  EXPECT_EQ(rig->S.LastBrowsedRecord, 3);
  // The second browse opens on 3, and PgDn adds 20 to that.
  EXPECT_EQ(Walk(*rig, {{KeyPgDn}}), (std::vector<std::string>{"R3", "R23"}));
}

TEST(Browse, ScreenShowsTheFormTheStoredTimesAndTheTexts) {
  std::vector<TestRecord> recs = NumberedRecords(3);
  // The line break inside the memo must split it over two rows of the form, 11 and 12, which are
  // checked below.
  recs[1].Memo = "first line\r\nsecond line";
  recs[1].Fields[door::FN16] = "T";
  BrowseRig rig(recs);
  rig->Then([](vor::ScreenKit& kit) { vor::PushKeys(kit, {KeyDown}); });
  // The checks run inside a stage because the form has to be looked at while the browse is waiting
  // for a key on record 2.
  rig->Then([&](vor::ScreenKit& kit) {
    // The literal is split after \xF9 because a hex escape takes in all hex digits that follow,
    // and the B of BROWSE is one.
    EXPECT_EQ(vor::TextAt(kit, 21, 30, 17), "\xF9" "BROWSE FUNCTION" "\xF9");
    EXPECT_EQ(vor::AttrAt(kit, 21, 30), rig->S.AlertAttr);
    EXPECT_EQ(vor::TextAt(kit, 22, 4, 74),
              "Use keypad keys to browse, <D> to delete, <P> to print, <ENTER> to select.");
    EXPECT_EQ(vor::TextAt(kit, 2, 10, 8), "01/02/91");
    EXPECT_EQ(vor::TextAt(kit, 2, 21, 5), "08:30");
    EXPECT_EQ(vor::TextAt(kit, 2, 34, 8), "01/02/91");
    EXPECT_EQ(vor::TextAt(kit, 2, 45, 5), "09:15");
    EXPECT_EQ(vor::TextAt(kit, 2, 57, 5), "00:45");
    EXPECT_EQ(vor::TextAt(kit, 3, 3, 9), "Category:");
    EXPECT_EQ(vor::TextAt(kit, 9, 76, 3), "YES");
    EXPECT_EQ(TrimBlanks(vor::TextAt(kit, 11, 3, 20)), "first line");
    EXPECT_EQ(TrimBlanks(vor::TextAt(kit, 12, 3, 20)), "second line");
    // The number is set right in four columns here; the test of the long log shows it growing to
    // five digits.
    EXPECT_EQ(vor::TextAt(kit, 1, 67, 12), "ReadRec#   2");
    EXPECT_EQ(vor::TextAt(kit, 23, 56, 5), "<ON >");
    vor::PushKeys(kit, {KeyEscape});
  });
  door::BrowseRecords(rig->S, rig->Db, rig->Kit);
  EXPECT_EQ(rig->S.StartTime, -1);
  EXPECT_FALSE(rig->S.BrowseMode);
  EXPECT_FALSE(rig->S.EditRequested);
}

TEST(Browse, DeleteMovesOnOrBackAndStaysWithOneRecord) {
  struct Case {
    int count;
    std::set<int> deleted;
    int start;
    std::string after;
    int markedRecord;
  };
  // The rows are: on to the next record, back from the last one, on over the deleted 6 and 7 to 8,
  // and a lone record that stays on the form although it is now marked.
  for (const Case& c : {Case{10, {}, 5, "R6", 5}, Case{10, {}, 10, "R9", 10},
                        Case{10, {6, 7}, 5, "R8", 5}, Case{1, {}, 1, "R1", 1}}) {
    BrowseRig rig(NumberedRecords(c.count, c.deleted));
    rig->S.BrowseFromStart = false;
    rig->S.LastBrowsedRecord = c.start;
    // Y is pushed together with d because it answers the delete prompt, which comes before the
    // browse asks for its next move.
    EXPECT_EQ(Walk(*rig, {{Char('d'), Char('Y')}}),
              (std::vector<std::string>{"R" + std::to_string(c.start), c.after}));
    EXPECT_EQ(rig->Record(std::uint32_t(c.markedRecord)).Flag, '*') << c.start;
    // The prompt line is the memo divider again.
    EXPECT_EQ(vor::TextAt(rig->Kit, 10, 15, 50), door::DeletePromptRepair());
  }
}

TEST(Browse, EnterHandsAnOwnRecordOverAndRefusesAnother) {
  std::vector<TestRecord> recs = NumberedRecords(5);
  // Index 3 is record 4. Its owner field now differs from the digest NumberedRecords gives the
  // rig's user.
  recs[3].Fields[door::FN17] = "someone else";
  for (bool override : {false, true}) {
    BrowseRig rig(recs);
    rig->WatchNotices();
    rig->S.OwnerOverride = override;
    rig->S.BrowseFromStart = false;
    rig->S.LastBrowsedRecord = 3;
    rig->Then([](vor::ScreenKit& kit) { vor::PushKeys(kit, {KeyDown}); });  // on 4
    // Enter ends the browse whether the record is handed over or refused, so no Esc follows.
    rig->Then([](vor::ScreenKit& kit) { vor::PushKeys(kit, {vor::KeyEnter}); });
    door::BrowseRecords(rig->S, rig->Db, rig->Kit);
    EXPECT_EQ(rig->S.LastBrowsedRecord, 4);
    // A hand-over leaves all three flags set for the caller, BrowseMode included; a refusal leaves
    // all three clear, as after an ordinary end.
    EXPECT_EQ(rig->S.EditRequested, override);
    EXPECT_EQ(rig->S.ReviseMode, override);
    EXPECT_EQ(rig->S.BrowseMode, override);
    EXPECT_EQ(rig->WasShown("SORRY! You can't alter another person's record, returning..."),
              !override);
    if (override) {
      EXPECT_EQ(rig->Db.CurrentRecNo, 4);
      EXPECT_EQ(TrimBlanks(rig->S.WorkingEntry[door::FN01]), "R4");
      // Byte 0 of a record is its deletion mark, so the 22 characters of FN01 are bytes 1 to 22.
      EXPECT_EQ(TrimBlanks(std::string(rig->Db.SavedRecord.begin() + 1,
                                       rig->Db.SavedRecord.begin() + 23)), "R4");
    }
  }
}

// Back on the record shown after a deleted last record turned the browse round: the form
// shows it again and D deletes it, not the deleted one.
TEST(Browse, AReversalBackOntoTheShownRecordShowsAndDeletesThatRecord) {
  BrowseRig rig(NumberedRecords(3, {3}));
  rig->S.BrowseFromStart = false;
  rig->S.LastBrowsedRecord = 2;
  // Down from 2 meets the deleted 3, the last record, and turns back to 2. Deleting 2 then leaves
  // nothing live ahead, so the browse goes back to 1.
  EXPECT_EQ(Walk(*rig, {{KeyDown}, {Char('D'), Char('Y')}}),
            (std::vector<std::string>{"R2", "R2", "R1"}));
  EXPECT_EQ(rig->Record(2).Flag, '*');
  EXPECT_EQ(rig->Record(1).Flag, ' ');
}

TEST(Browse, SharedModeEndReachesRecordsAppendedMeanwhileOnTheSecondPress) {
  BrowseRig rig(NumberedRecords(10), /*shared=*/true);
  // A second layer on the same two files plays the other user. It needs its memo text reserved
  // before it is opened.
  door::DbLayer other;
  other.DataFileName = rig->Db.DataFileName;
  other.MemoFileName = rig->Db.MemoFileName;
  other.SharedMode = true;
  ASSERT_TRUE(door::ReserveMemoText(other));
  ASSERT_EQ(door::OpenDatabase(other, rig->Kit), 0);
  rig->Then([&](vor::ScreenKit& kit) {
    // Another user appends record 11 while the browse shows record 1.
    other.LogEntry.Clear();
    other.LogEntry.Set(door::FN01, "R11");
    other.LogEntry.Set(door::FN17, KeyDigest());
    // The entry goes into the record buffer first, since AppendEntry is given only the layer and
    // the screen. A failed ASSERT in here leaves just this stage, before End is pushed.
    ASSERT_EQ(door::PutEntryToBuffer(other, kit), 0);
    // The end mark in the first byte makes the memo empty.
    other.MemoText[0] = 0x1A;
    ASSERT_EQ(door::AppendEntry(other, kit), 0);
    // This End still goes by the count of 10 and shows R10; the new record is reached only by the
    // End of the next stage.
    vor::PushKeys(kit, {KeyEnd});
  });
  std::vector<std::string> shown;
  rig->Then([&](vor::ScreenKit& kit) {
    shown.push_back(ShownFn01(kit));
    vor::PushKeys(kit, {KeyEnd});
  });
  rig->Then([&](vor::ScreenKit& kit) {
    shown.push_back(ShownFn01(kit));
    vor::PushKeys(kit, {KeyEscape});
  });
  door::BrowseRecords(rig->S, rig->Db, rig->Kit);
  EXPECT_EQ(shown, (std::vector<std::string>{"R10", "R11"}));
  door::CloseDatabase(other, rig->Kit);
}

TEST(Browse, ReachesEveryRecordOfALogPast32767) {
  BrowseRig rig(NumberedRecords(40000, {39999}));
  rig->S.BrowseFromStart = false;
  // The largest signed 16-bit number, so the first Down already crosses the border to 32768.
  rig->S.LastBrowsedRecord = 32767;
  std::string counter;
  // Queued ahead of Walk's own stages, so its Down is done before Walk notes anything and the list
  // begins with R32768. Later, Up from 40000 skips the deleted 39999, and PgUp takes 20 from
  // 39998.
  rig->Then([&](vor::ScreenKit& k) {
    counter = vor::TextAt(k, 1, 67, 13);
    vor::PushKeys(k, {vor::KeyDown});
  });
  EXPECT_EQ(Walk(*rig, {{KeyEnd}, {KeyUp}, {KeyPgUp}}),
            (std::vector<std::string>{"R32768", "R40000", "R39998", "R39978"}));
  EXPECT_EQ(rig->S.LastBrowsedRecord, 39978);
  EXPECT_EQ(counter, "ReadRec#32767");
}

}  // namespace

namespace {

// Door mode does not print: the browse help line leaves <P> out.
TEST(Browse, HelpLineLeavesOutPrintInDoorMode) {
  for (bool door : {false, true}) {
    BrowseRig rig(NumberedRecords(2));
    rig->S.DoorMode = door;
    std::string help;
    rig->Then([&](vor::ScreenKit& k) {
      // Two columns more than the 74 characters of the longer text, so that anything standing
      // behind the help text would spoil the comparison.
      help = TrimBlanks(vor::TextAt(k, 22, 4, 76));
      vor::PushKeys(k, {KeyEscape});
    });
    door::BrowseRecords(rig->S, rig->Db, rig->Kit);
    EXPECT_EQ(help, door ? "Use keypad keys to browse, <D> to delete, <ENTER> to select."
                         : "Use keypad keys to browse, <D> to delete, <P> to print, <ENTER> to select.");
  }
}

}  // namespace
