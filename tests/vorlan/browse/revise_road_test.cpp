// The revise road from the main menu: B or S, a record chosen, the entry screen in revise
// mode, its memo edited, the save; and the save refused when another user saved the same
// record in between.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlan/browse/browse_fixture.h"

#include "vorlan/main_menu.h"
#include "screen/keys.h"

namespace {

using namespace browsetest;
using vor::KeyEnter;
using vor::KeyEscape;

std::vector<TestRecord> OwnMemos() {
  std::vector<TestRecord> recs = NumberedRecords(3);
  for (int i = 0; i < 3; ++i) {
    recs[std::size_t(i)].Memo = "memo of record " + std::to_string(i + 1);
    recs[std::size_t(i)].Fields[door::FN04] = "contact " + std::to_string(i + 1);
  }
  return recs;
}

// From the main menu to record 2 in the entry screen: by browse (B, Down, Enter) or by
// search (S, 1, "contact 2", Enter, Enter).
void ChooseRecordTwo(EntryRig& r, bool byBrowse) {
  if (byBrowse) {
    r.Keys({'b'});
    r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {vor::KeyDown}); });
    r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEnter}); });
  } else {
    r.Keys({'s', '1'});
    r.Type("contact 2");
    r.Keys({KeyEnter});
    r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEnter}); });
  }
}

TEST(ReviseRoad, ChosenRecordAndItsMemoAreRevisedAndSaved) {
  for (bool byBrowse : {true, false}) {
    BrowseRig rig(OwnMemos());
    EntryRig& r = *rig;
    r.WatchNotices();
    ChooseRecordTwo(r, byBrowse);
    // FN01 in the entry screen: a new value, then the memo pad, text typed at its
    // end, Ctrl-Enter saves, R re-writes the record.
    r.Then([](vor::ScreenKit& k) {
      vor::PushKeys(k, {vor::KeyCtrlY});
      vor::PushText(k, "revised");
      vor::PushKeys(k, {vor::KeyCtrlP});
      vor::PushText(k, "added ");
      vor::PushKeys(k, {vor::KeyCtrlEnter});
    });
    r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {'R'}); });
    r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEscape}); });
    door::MainMenuLoop(r.S, r.Db, r.Kit);
    const std::string what = byBrowse ? "browse" : "search";
    EXPECT_TRUE(r.Stages.empty()) << what;
    EXPECT_TRUE(r.WasShown(byBrowse ? "changing from BROWSE to EDIT mode, returning..."
                                    : "changing from SEARCH to EDIT mode, returning..."))
        << what;
    EXPECT_TRUE(r.WasShown("Log Record revised. VORLAN IS NOW TOGGLED OFF!")) << what;
    EXPECT_EQ(r.RecordCount(), 3u) << what;
    EXPECT_EQ(r.Record(2)[door::FN01], "revised") << what;
    EXPECT_EQ(r.Record(2)[door::FN04], "contact 2") << what;
    EXPECT_EQ(r.Memo(2), "memo of record 2added ") << what;
    EXPECT_EQ(r.Record(1)[door::FN01], "R1") << what;
    EXPECT_EQ(r.Memo(1), "memo of record 1") << what;
    EXPECT_FALSE(r.S.BrowseMode || r.S.SearchMode || r.S.ReviseMode || r.S.EditRequested);
  }
}

TEST(ReviseRoad, SaveIsRefusedWhenAnotherUserSavedTheRecordMeanwhile) {
  for (bool byBrowse : {true, false}) {
    BrowseRig rig(OwnMemos(), /*shared=*/true);
    EntryRig& r = *rig;
    r.WatchNotices();
    door::DbLayer other;
    other.DataFileName = r.Db.DataFileName;
    other.MemoFileName = r.Db.MemoFileName;
    other.SharedMode = true;
    ASSERT_TRUE(door::ReserveMemoText(other));
    ASSERT_EQ(door::OpenDatabase(other, r.Kit), 0);
    ChooseRecordTwo(r, byBrowse);
    r.Then([&](vor::ScreenKit& k) {
      // The other user saves record 2 while this one edits it.
      other.CurrentRecNo = 2;
      ASSERT_EQ(door::ReadRecord(other, k), 0);
      other.LogEntry.Set(door::FN01, "the other user's");
      ASSERT_EQ(door::PutEntryToBuffer(other, k), 0);
      other.MemoRef = other.LogEntry[door::MEMOFLD];
      ASSERT_EQ(door::ReadMemo(other, k), 0);
      ASSERT_EQ(door::SaveEntry(other, k), 0);
      vor::PushKeys(k, {vor::KeyCtrlY});
      vor::PushText(k, "mine");
      vor::PushKeys(k, {vor::KeyCtrlEnter});
    });
    r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {'R'}); });
    r.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {KeyEscape}); });
    door::MainMenuLoop(r.S, r.Db, r.Kit);
    const std::string what = byBrowse ? "browse" : "search";
    EXPECT_TRUE(r.Stages.empty()) << what;
    EXPECT_TRUE(r.WasShown(" Values Not Saved! Someone Changed Your Record!")) << what;
    EXPECT_FALSE(r.WasShown("Log Record revised")) << what;
    EXPECT_EQ(r.Record(2)[door::FN01], "the other user's") << what;
    EXPECT_EQ(r.Memo(2), "memo of record 2") << what;
    door::CloseDatabase(other, r.Kit);
  }
}

}  // namespace
