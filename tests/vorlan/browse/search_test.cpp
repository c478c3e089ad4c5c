// Search: the matching, the list line, and the screens (menu, field prompts, the list,
// Enter, D and P) through scripted keys.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlan/browse/browse_fixture.h"

#include <tuple>

#include "vorlan/search.h"
#include "screen/edit_commands.h"
#include "screen/pick_list.h"
#include "screen/keys.h"
#include "screen/text_ops.h"

namespace {

using namespace browsetest;
using vor::KeyDown;
using vor::KeyEnter;
using vor::KeyEscape;

// Checks the search at three levels: single calls that match a field or build a list line, a hit
// search over a whole log, and complete SearchRecords sessions. A session test queues its keys,
// typed text and Then stages first and calls SearchRecords last; the stages run inside that call,
// look at the screen as it stands and push the keys for the next step. The queue therefore has to
// follow the order of the prompts, and an empty Stages afterwards proves that the session got as
// far as the script. What the session left in S and Db is checked after the call returns.
struct MatchCase {
  std::string field;
  // Written as a user would type it; the loop converts it to capitals before the call, while the
  // field goes in unchanged.
  std::string value;
  bool matches;
};

TEST(SearchMatching, Table) {
  // Blanks in the value are ordinary characters: "red " needs a blank after the d, so "redo"
  // fails, and " red" is found in "a red one" but not in "red". In the last case the match would
  // begin at character 53, just past the part that is searched.
  const MatchCase cases[] = {
      {"Red", "red", true},
      {"REDWOOD", "red", true},
      {"shred", "red", true},
      {"blue", "red", false},
      {"red", " red", false},           // a leading blank does not match at the start
      {"a red one", " red", true},
      {"red                    ", "red ", true},  // trailing blanks of the field count
      {"redo", "red ", false},
      {"", "red", false},
      {"anything", "", false},          // an empty value never matches
      {"\x82t\x82", "\x90T\x90", true},  // été / ÉTÉ
      {"\x84pfel", "\x8E" "PFEL", true},    // äpfel / ÄPFEL
      {"Se\xA4or", "se\xA4or", true},  // señor / SEÑOR typed in small letters
      {"\x85 la", "\xB7", false},       // à has no capital in code page 437
      {std::string(52, 'x') + "red", "red", false},  // only the first 52 characters count
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(door::FieldMatches(c.field, vor::UpperCase(c.value)), c.matches)
        << "'" << c.field << "' / '" << c.value << "'";
}

TEST(SearchMatching, FindsNewestFirstAndFieldSixByFlag) {
  std::vector<TestRecord> recs = NumberedRecords(8, {5});
  // Index i fills record i + 1. The "red" at index 4 thus belongs to record 5, the deleted one,
  // which would otherwise stand between 6 and 4 in the result.
  const char* fn04[] = {"Red", "blue", "REDWOOD", "shred", "red", " red", "Green", "red"};
  // Field 6 is compared with this flag: T stands in records 1, 4, 5 and 7, F in 2 and 6. Records 3
  // and 8 have an empty flag and turn up under neither answer.
  const char* fn16[] = {"T", "F", "", "T", "T", "F", "T", ""};
  for (int i = 0; i < 8; ++i) {
    recs[std::size_t(i)].Fields[door::FN04] = fn04[i];
    recs[std::size_t(i)].Fields[door::FN16] = fn16[i];
  }
  BrowseRig rig(recs);
  // The value is passed as typed, without the conversion to capitals that FieldMatches needs from
  // its caller.
  auto numbers = [&](int field, const std::string& value) {
    std::vector<int> v;
    for (const auto& h : door::FindSearchHits(rig->Db, rig->Kit, field, value).Hits)
      v.push_back(h.RecNo);
    return v;
  };
  EXPECT_EQ(numbers(1, "red"), (std::vector<int>{8, 6, 4, 3, 1}));  // 5 is deleted
  EXPECT_EQ(numbers(1, " red"), (std::vector<int>{6}));
  EXPECT_EQ(numbers(6, "T"), (std::vector<int>{7, 4, 1}));
  EXPECT_EQ(numbers(6, "F"), (std::vector<int>{6, 2}));
}

TEST(SearchListLine, FieldsInColumnsOf13JoinedAndCutTo76) {
  door::LogEntry e;
  e.Set(door::FN04, "Alpha");
  // Five columns of 13 and four separators of 3 make 5 * 13 + 4 * 3 = 77 characters. The cut to 76
  // takes one from the last column, which is why it has 12 blanks here.
  EXPECT_EQ(door::SearchListLine(e),
            "Alpha" + std::string(8, ' ') + " \xBA " + std::string(13, ' ') + " \xBA " +
                std::string(13, ' ') + " \xBA " + std::string(13, ' ') + " \xBA " +
                std::string(12, ' '));
  EXPECT_EQ(door::SearchListLine(e).size(), 76u);
  e.Set(door::FN04, "Fourteen chars");
  // The tail is removed before padding, so "Company" is filled up with six blanks to 13 and no
  // control character gets into the line.
  e.Set(door::FN05, "Company\t\x01  ");  // trailing characters 0-32 go
  e.Set(door::FN11, "abc");
  e.Set(door::FN12, "x");
  e.Set(door::FN15, "The fifth column shows twelve");
  EXPECT_EQ(door::SearchListLine(e), "Fourteen char \xBA Company       \xBA abc           \xBA "
                                     "x             \xBA The fifth co");
}

// The search screen on a log of three own records and one of another user.
std::vector<TestRecord> SmallLog() {
  std::vector<TestRecord> recs = NumberedRecords(6);
  // A search for "red" hits records 6, 5, 4, 3 and 1 in that order, on screen rows 7 to 11; record
  // 2 is the one that does not match. The row numbers and the counts of KeyDown in the tests below
  // rest on this order.
  const char* fn04[] = {"Red one", "blue", "red two", "RED three", "red four", "red five"};
  for (int i = 0; i < 6; ++i) recs[std::size_t(i)].Fields[door::FN04] = fn04[i];
  // Index 3 is record 4, third in the list for "red". Choosing it is what brings up the question
  // of ownership.
  recs[3].Fields[door::FN17] = "someone else";
  return recs;
}

TEST(SearchScreen, MenuPromptListAndEnterOnAnOwnRecord) {
  BrowseRig rig(SmallLog());
  EntryRig& r = *rig;
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 21, 30, 17), "\xF9" "SEARCH FUNCTION" "\xF9");
    // The labels are cut to fit the menu: "Contac" here is "Contact:" in the prompt and in the
    // list heading. The text is 75 wide from column 3, so it ends at 77 and the cursor waits at
    // 78.
    EXPECT_EQ(vor::TextAt(k, 22, 3, 75),
              "<1> Contac <2> Company: <3> Version: <4> Assigned <5> Area:   <6> Follow u:");
    EXPECT_EQ(vor::AttrAt(k, 22, 3), r.S.AlertAttr);
    EXPECT_EQ(vor::AttrAt(k, 22, 7), r.S.NormalAttr);
    EXPECT_EQ(vor::TextAt(k, 22, 77, 1), ":");
    EXPECT_EQ(k.cursor.row, 22);
    EXPECT_EQ(k.cursor.col, 78);
    vor::PushKeys(k, {'1'});
  });
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 22, 17, 16), "Enter a Contact:");
    vor::PushText(k, "red");
    vor::PushKeys(k, {KeyEnter});
  });
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 4, 34, 13), " SEARCH LIST ");
    EXPECT_EQ(vor::TextAt(k, 5, 3, 8), "Contact:");
    // The first column covers 3 to 15 and its separator 16 to 18, which puts the bar at 17. The
    // rule on row 6 has to cross the bar in that same column and join the frame at 1 and 80.
    EXPECT_EQ(vor::CharAt(k, 5, 17), 0xBA);
    EXPECT_EQ(vor::CharAt(k, 6, 1), 0xC6);
    EXPECT_EQ(vor::CharAt(k, 6, 17), 0xCE);
    EXPECT_EQ(vor::CharAt(k, 6, 80), 0xB5);
    EXPECT_EQ(vor::TextAt(k, 7, 3, 13), "red five     ");
    EXPECT_EQ(vor::TextAt(k, 8, 3, 13), "red four     ");
    EXPECT_EQ(vor::TextAt(k, 11, 3, 13), "Red one      ");
    EXPECT_EQ(vor::AttrAt(k, 7, 3), r.S.HeaderAttr);
    EXPECT_EQ(vor::TextAt(k, 1, 67, 12), "ReadRec#   6");
    // From record 6 two steps down pass 5 and reach 4. The next stage reads the counter, which
    // follows the highlight before anything is chosen.
    vor::PushKeys(k, {KeyDown, KeyDown});
  });
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 1, 67, 12), "ReadRec#   4");
    vor::PushKeys(k, {KeyDown, KeyEnter});  // record 3, own
  });
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_TRUE(r.Stages.empty());
  EXPECT_TRUE(r.S.EditRequested);
  EXPECT_TRUE(r.S.ReviseMode);
  EXPECT_TRUE(r.S.SearchMode);
  EXPECT_EQ(r.Db.CurrentRecNo, 3);
  EXPECT_EQ(TrimBlanks(r.S.WorkingEntry[door::FN04]), "red two");
  // This is the position in the list, not a record number: with hits 6, 5, 4, 3, 1, record 3 is
  // the fourth.
  EXPECT_EQ(r.S.LastSearchChoice, 4);
  EXPECT_EQ(r.S.StartTime, -1);
}

TEST(SearchScreen, AnotherUsersRecordIsRefusedUnlessOverridden) {
  for (bool override : {false, true}) {
    // A new rig for both passes, so that nothing the refused choice leaves behind can affect the
    // overridden one.
    BrowseRig rig(SmallLog());
    EntryRig& r = *rig;
    r.WatchNotices();
    r.S.OwnerOverride = override;
    r.Keys({'1'});
    r.Type("red");
    r.Keys({KeyEnter});
    // Two steps down from record 6 is record 4, the one with the other owner.
    r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyDown, KeyDown, KeyEnter}); });
    door::SearchRecords(r.S, r.Db, r.Kit);
    EXPECT_EQ(r.WasShown("SORRY! You can't alter another person's record, returning..."),
              !override);
    EXPECT_EQ(r.S.EditRequested, override);
    EXPECT_EQ(r.S.SearchMode, override);
    if (override) {
      EXPECT_EQ(r.Db.CurrentRecNo, 4);
    }
  }
}

TEST(SearchScreen, NoMatchAsksAgainAndEscLeaves) {
  BrowseRig rig(SmallLog());
  EntryRig& r = *rig;
  std::vector<std::string> shown;
  // The old handler is kept so that the new one can pass the call on. The notice is read during
  // its own pause, because by the next key stage the field prompt is back on the screen.
  auto sleep = r.Kit.backEnd.sleep;
  r.Kit.backEnd.sleep = [&, sleep](vor::ScreenKit& k, int ms) {
    if (ms == 1500) shown.push_back(vor::TextAt(k, 7, 3, 22));
    sleep(k, ms);
  };
  r.Keys({'2'});
  r.Type("zzz");
  r.Keys({KeyEnter});
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 22, 17, 16), "Enter a Company:");  // asked again
    vor::PushKeys(k, {KeyEnter});  // empty value: asked again
  });
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 22, 17, 16), "Enter a Company:");
    vor::PushKeys(k, {KeyEscape});
  });
  door::SearchRecords(r.S, r.Db, r.Kit);
  // Exactly one entry: "zzz" brought the notice, while the empty value led straight back to the
  // prompt without one.
  EXPECT_EQ(shown, std::vector<std::string>{"No matches were found!"});
  EXPECT_FALSE(r.S.SearchMode);
  EXPECT_FALSE(r.S.EditRequested);
  EXPECT_TRUE(r.Stages.empty());
}

TEST(SearchScreen, EscAfterAValueListsInFieldsFourAndFiveOnly) {
  for (int field : {1, 4}) {
    std::vector<TestRecord> recs = SmallLog();
    for (auto& rec : recs) rec.Fields[door::FN11] = rec.Fields[door::FN12] = "same";
    BrowseRig rig(recs);
    EntryRig& r = *rig;
    // Stays false whether the list stage is never reached or finds another screen, so the check
    // after the search works for both fields.
    bool listed = false;
    // '0' + field is an int, 49 for field 1; the cast is there because a braced list does not
    // accept a narrowing conversion.
    r.Keys({std::uint16_t('0' + field)});
    r.Type(field == 1 ? "red" : "same");
    r.Keys({KeyEscape});
    r.Then([&](vor::ScreenKit& k) {
      listed = vor::TextAt(k, 4, 34, 13) == " SEARCH LIST ";
      vor::PushKeys(k, {KeyEnter});  // chosen, but the search still ends
    });
    door::SearchRecords(r.S, r.Db, r.Kit);
    EXPECT_EQ(listed, field == 4) << field;
    EXPECT_FALSE(r.S.EditRequested) << field;
    EXPECT_FALSE(r.S.SearchMode) << field;
  }
}

TEST(SearchScreen, FieldSixAsksYesOrNoWithClosedForAnEmptyLabel) {
  std::vector<TestRecord> recs = SmallLog();
  recs[1].Fields[door::FN16] = "T";
  BrowseRig rig(recs);
  EntryRig& r = *rig;
  // With an empty label the question still needs a word for the flag, and "Closed" takes its
  // place.
  r.S.FieldLabels[door::FN16] = "";
  r.Keys({'6'});
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 22, 21, 33), "Press <Y> if Closed or <N> if not");
    // One key is the whole answer, in either letter case, with no Enter after it. It searches for
    // the T that only record 2 holds.
    vor::PushKeys(k, {'y'});
  });
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 7, 3, 13), "blue         ");
    EXPECT_EQ(vor::TextAt(k, 8, 3, 13), std::string(13, ' '));  // one hit only
    vor::PushKeys(k, {KeyEscape});
  });
  r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEnter}); });  // Enter counts as Esc
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_TRUE(r.Stages.empty());
  EXPECT_FALSE(r.S.SearchMode);
}

TEST(SearchScreen, DeleteInTheListThenTheListOpensOnThatEntryAgain) {
  BrowseRig rig(SmallLog());
  EntryRig& r = *rig;
  const std::string before = r.Dbf();
  r.Keys({'1'});
  r.Type("red");
  r.Keys({KeyEnter});
  // Three steps down from record 6 reach record 3, the fourth entry; 'Y' confirms the delete.
  r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyDown, KeyDown, KeyDown, 'd', 'Y'}); });
  // Record 3 deleted; the field is asked again and the new list opens on entry 4.
  r.Then([](vor::ScreenKit& k) {
    vor::PushText(k, "red");
    vor::PushKeys(k, {KeyEnter});
  });
  r.Then([&](vor::ScreenKit& k) {
    // The hits are now 6, 5, 4, 1, so the fourth entry is record 1 on row 7 + 3 = 10. The list
    // remembers the position, not the record.
    EXPECT_EQ(vor::TextAt(k, 10, 3, 13), "Red one      ");
    EXPECT_EQ(vor::AttrAt(k, 10, 3), r.S.HeaderAttr);  // entry 4 highlighted
    EXPECT_EQ(vor::TextAt(k, 1, 67, 12), "ReadRec#   1");
    // P leaves the list even when the answer is No, so the single Escape queued next is for the
    // field prompt.
    vor::PushKeys(k, {'P', 'n'});  // the print question answered No: nothing happens
  });
  r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEscape}); });
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_TRUE(r.Stages.empty());
  EXPECT_EQ(r.Record(3).Flag, '*');
  const std::string after = r.Dbf();
  // The loop below indexes both copies by the size of the new one, so differing sizes have to stop
  // the test here.
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  // The one changed byte is the delete flag of record 3: the record stays in the file, and nothing
  // else in the file is written.
  EXPECT_EQ(changed, 1);
}

TEST(SearchScreen, MoreThanFiftyMatchesAreToldAndTheFiftyNewestListed) {
  std::vector<TestRecord> recs = NumberedRecords(60);
  for (auto& rec : recs) rec.Fields[door::FN04] = "red";
  BrowseRig rig(recs);
  EntryRig& r = *rig;
  std::vector<std::string> shown;
  auto sleep = r.Kit.backEnd.sleep;
  r.Kit.backEnd.sleep = [&, sleep](vor::ScreenKit& k, int ms) {
    if (ms == 1500) shown.push_back(TrimBlanks(vor::TextAt(k, 7, 3, 76)));
    sleep(k, ms);
  };
  r.Keys({'1'});
  r.Type("red");
  r.Keys({KeyEnter});
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 1, 67, 12), "ReadRec#  60");
    vor::PushKeys(k, {vor::KeyEnd});
  });
  r.Then([&](vor::ScreenKit& k) {
    // The 50 newest of 60 run from record 60 down to 60 - 50 + 1 = 11, and End goes to the last of
    // them.
    EXPECT_EQ(vor::TextAt(k, 1, 67, 12), "ReadRec#  11");
    vor::PushKeys(k, {KeyEscape});
  });
  // The first Escape closed the list and led back to the field prompt; this second one leaves the
  // search.
  r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEscape}); });
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_EQ(shown, std::vector<std::string>{"More than 50 matches: the 50 newest are listed"});
}

// A hit another user deleted while the list was open is not handed over or acted on.
TEST(SearchScreen, AHitDeletedMeanwhileIsNotChosen) {
  BrowseRig rig(SmallLog(), /*shared=*/true);
  EntryRig& r = *rig;
  // A second handle on the same two files plays the other user. Both sides have to be in shared
  // mode for the log to be open twice.
  door::DbLayer other;
  other.DataFileName = r.Db.DataFileName;
  other.MemoFileName = r.Db.MemoFileName;
  other.SharedMode = true;
  ASSERT_TRUE(door::ReserveMemoText(other));
  ASSERT_EQ(door::OpenDatabase(other, r.Kit), 0);
  r.Keys({'1'});
  r.Type("red");
  r.Keys({KeyEnter});
  r.Then([&](vor::ScreenKit& k) {
    other.CurrentRecNo = 6;  // the first entry
    // An ASSERT inside a lambda leaves only the lambda, not the test. If the read or the delete
    // fails, Enter is not pushed.
    ASSERT_EQ(door::ReadRecord(other, k), 0);  // a delete marks the record read
    ASSERT_EQ(door::DeleteRecord(other, k), 0);
    // The list on the screen was built before the delete and still shows record 6, so the choice
    // has to be checked against the file when Enter arrives.
    vor::PushKeys(k, {KeyEnter});
  });
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 22, 17, 16), "Enter a Contact:");  // asked again
    vor::PushKeys(k, {KeyEscape});
  });
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_TRUE(r.Stages.empty());
  EXPECT_FALSE(r.S.EditRequested);
  door::CloseDatabase(other, r.Kit);
}

TEST(SearchScreen, AnOldErrorCodeDoesNotStopTheList) {
  BrowseRig rig(SmallLog());
  EntryRig& r = *rig;
  r.Db.DbError = 100;
  // Checked after the search, so the test also fails if the list stage never runs.
  bool listed = false;
  r.Keys({'1'});
  r.Type("red");
  r.Keys({KeyEnter});
  r.Then([&](vor::ScreenKit& k) {
    listed = vor::TextAt(k, 7, 3, 8) == "red five";
    vor::PushKeys(k, {KeyEscape});
  });
  r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEscape}); });
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_TRUE(listed);
}

// The list ends with true on the D and P exits as on Enter, with the exit in
// LastPickCommand; false on Escape.
TEST(PickList, DAndPExitsAnswerTrue) {
  for (const auto& [key, command, result] :
       std::vector<std::tuple<std::uint16_t, std::uint8_t, bool>>{
           {'D', 14, true}, {'d', 15, true}, {'P', 16, true}, {'p', 17, true},
           {KeyEnter, vor::CmdEnter, true}, {KeyEscape, vor::CmdQuit, false}}) {
    // LastPickCommand is kept in the kit, so a new one for each key rules out a value left by the
    // key before.
    vor::ScreenKit kit = vor::MakeTestScreen();
    // The low byte of each code is the letter itself, 0x44 for 'D'. The script pushes the bare
    // letter, and that is enough to select the command.
    vor::AddPickCommand(kit, 14, 0x2044);
    vor::AddPickCommand(kit, 15, 0x2064);
    vor::AddPickCommand(kit, 16, 0x1950);
    vor::AddPickCommand(kit, 17, 0x1970);
    vor::PushKeys(kit, {KeyDown, key});
    int choice = 1;
    EXPECT_EQ(vor::PickFromList(kit, [](int i) { return "item " + std::to_string(i); }, 3,
                                vor::ScreenRect{3, 7, 78, 20}, {}, "", choice),
              result);
    EXPECT_EQ(kit.LastPickCommand, command);
    // The choice has moved to 2 on Escape as well, so a caller must go by the result and not by a
    // changed choice.
    EXPECT_EQ(choice, 2);
  }
}

TEST(SearchScreen, EmptyLogSaysSo) {
  BrowseRig rig({});
  rig->WatchNotices();
  door::SearchRecords(rig->S, rig->Db, rig->Kit);
  EXPECT_TRUE(rig->WasShown("ERROR! There are no records to search, returning..."));
  EXPECT_FALSE(rig->S.SearchMode);
}

TEST(SearchScreen, RecordNumbersPast32767AreListedAndShown) {
  std::vector<TestRecord> recs = NumberedRecords(40000);
  // Index 39999 is record 40000, index 32768 is 32769 and index 4 is 5. The first two do not fit a
  // signed 16-bit number: 32769 would turn into -32767.
  recs[39999].Fields[door::FN05] = "needle";
  recs[32768].Fields[door::FN05] = "needle";
  recs[4].Fields[door::FN05] = "needle";
  BrowseRig rig(recs);
  const door::SearchHits hits = door::FindSearchHits(rig->Db, rig->Kit, 2, "NEEDLE");
  ASSERT_EQ(hits.Hits.size(), 3u);
  EXPECT_EQ(hits.Hits[0].RecNo, 40000);
  EXPECT_EQ(hits.Hits[1].RecNo, 32769);
  EXPECT_EQ(hits.Hits[2].RecNo, 5);
  EntryRig& r = *rig;
  r.Keys({'2'});
  r.Type("needle");
  r.Keys({KeyEnter});
  r.Then([&](vor::ScreenKit& k) {
    // The number is set in four places, and a fifth digit makes the text 13 wide instead of the 12
    // read in the other tests.
    EXPECT_EQ(vor::TextAt(k, 1, 67, 13), "ReadRec#40000");
    vor::PushKeys(k, {KeyDown, KeyEnter});
  });
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_EQ(r.Db.CurrentRecNo, 32769);
  EXPECT_TRUE(r.S.EditRequested);
}

}  // namespace

namespace {

// The search screen as it stands when the field is asked again: no list, no list frame,
// no counters on the top line, the main frame and the matching help.
void ExpectSearchScreenClean(const EntryRig& r, const vor::ScreenKit& k) {
  EXPECT_EQ(vor::RowText(k, 1).find("ReadRec#"), std::string::npos);
  EXPECT_EQ(vor::RowText(k, 1).find("TotalRec#"), std::string::npos);
  // These rows held the list. Row 10 is the divider and row 20 the help text; both are compared in
  // full below. The side bars are checked because the list frame puts other characters in columns
  // 1 and 80.
  for (int row = 3; row <= 20; ++row) {
    if (row == 10) continue;
    EXPECT_EQ(vor::CharAt(k, row, 1), 0xB3) << row;
    EXPECT_EQ(vor::CharAt(k, row, 80), 0xB3) << row;
    if (row != 20) {
      EXPECT_EQ(TrimBlanks(vor::TextAt(k, row, 2, 78)), "") << row;
    }
  }
  EXPECT_EQ(vor::TextAt(k, 10, 1, 80), door::MemoDivider());
  // Row 22 is where the list had its bottom edge, with a corner at column 80, so plain bars here
  // show that the frame was redrawn too.
  EXPECT_EQ(vor::CharAt(k, 22, 1), 0xB3);
  EXPECT_EQ(vor::CharAt(k, 22, 80), 0xB3);
  EXPECT_EQ(vor::TextAt(k, 21, 30, 17), "\xF9" "SEARCH FUNCTION" "\xF9");
  // Only blanks at the end are trimmed; the eight in front are part of the help line.
  EXPECT_EQ(TrimBlanks(vor::TextAt(k, 20, 2, 78)),
            "        The text is found anywhere in the field, letter case ignored.");
  (void)r;
}

}  // namespace

// A log whose header counts three records more than its file holds: every readable hit
// is listed and the list says how many records could not be read; a search without hits
// says so beside "No matches were found!". One box for the three, each time.
TEST(SearchScreen, ALogCutShortListsEveryReadableHitAndTellsWhatCouldNotBeRead) {
  BrowseRig rig(SmallLog());
  EntryRig& r = *rig;
  // The log has six records, so the header now promises nine. It has to be changed before the
  // search reads the log.
  CountPastTheEnd(r, 3);
  r.WatchNotices();
  std::vector<std::string> noMatch;
  auto sleep = r.Kit.backEnd.sleep;
  r.Kit.backEnd.sleep = [&, sleep](vor::ScreenKit& k, int ms) {
    // The notice stays for 3000 ms here, against 1500 when all records can be read, and the count
    // of unread records stands on the row below it.
    if (ms == 3000 && vor::TextAt(k, 7, 3, 22) == "No matches were found!")
      noMatch.push_back(TrimBlanks(vor::TextAt(k, 8, 3, 60)));
    sleep(k, ms);
  };
  r.Keys({'1'});
  r.Type("red");
  r.Keys({KeyEnter});
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 7, 3, 13), "red five     ");
    EXPECT_EQ(vor::TextAt(k, 11, 3, 13), "Red one      ");
    EXPECT_EQ(vor::TextAt(k, 22, 4, 29), " 3 records could not be read ");
    EXPECT_EQ(vor::CharAt(k, 22, 80), 0xBE);  // the list's corner stays
    vor::PushKeys(k, {KeyEscape});
  });
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 22, 17, 16), "Enter a Contact:");
    ExpectSearchScreenClean(r, k);
    // A second search on the same log, this time without hits, meets the same three unreadable
    // records and has to report them again.
    vor::PushText(k, "zzz");
    vor::PushKeys(k, {KeyEnter});
  });
  r.Then([&](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEscape}); });
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_TRUE(r.Stages.empty());
  EXPECT_EQ(noMatch, std::vector<std::string>{"3 records could not be read."});
  // Three records fail in both searches, yet the bell rings once for a search and not once for a
  // record: 2, not 6.
  EXPECT_EQ(r.Kit.test->bells, 2);  // one box for each search
  EXPECT_TRUE(r.WasShown("- Can`t Get the Record!"));
}

// Leaving the list (Escape, D or P) puts the search screen back before the field is asked
// again: nothing of the list, its frame or the counters is left.
TEST(SearchScreen, LeavingTheListLeavesNothingBehind) {
  BrowseRig rig(SmallLog());
  EntryRig& r = *rig;
  r.Then([&](vor::ScreenKit& k) {
    // The menu sets the standard: the screen has to pass the same check here as after the list is
    // closed.
    ExpectSearchScreenClean(r, k);  // the menu
    vor::PushKeys(k, {'1'});
  });
  r.Then([&](vor::ScreenKit& k) {
    vor::PushText(k, "red");
    vor::PushKeys(k, {KeyEnter});
  });
  r.Then([&](vor::ScreenKit& k) {
    // Proves that the list was open and the counters were drawn; without this, finding them gone
    // later would mean nothing.
    EXPECT_EQ(vor::TextAt(k, 1, 67, 8), "ReadRec#");
    vor::PushKeys(k, {KeyEscape});
  });
  r.Then([&](vor::ScreenKit& k) {
    EXPECT_EQ(vor::TextAt(k, 22, 17, 16), "Enter a Contact:");
    ExpectSearchScreenClean(r, k);
    vor::PushKeys(k, {KeyEscape});
  });
  door::SearchRecords(r.S, r.Db, r.Kit);
  EXPECT_TRUE(r.Stages.empty());
}
