// The save at the end of the entry screen (entry_screen.h): the re-write prompt of a
// revision, the stop and elapsed time, the memo's blocks, and the write.
#include "vorlan/entry_screen.h"

#include "vorlan/entry_timing.h"
#include "vorlan/main_screen.h"
#include "vorlan/timing_line.h"
#include "vorlan/user_key.h"
#include "engine/dbt_file.h"
#include "screen/dates.h"
#include "screen/line_editor.h"
#include "screen/text_ops.h"

namespace door {

namespace {

enum class RewriteAnswer { Rewrite, New, Abandon };

// "Press <R> for Re-Write or <N> for New: " in a small box on rows 21-22, its bottom
// edge on row 23 over the menu bar, until R or N; Escape asks whether to abandon the
// record. The menu bar is drawn again afterwards.
RewriteAnswer AskRewriteInBox(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  while (true) {
    DrawLowerDivider(s, kit);
    vor::WriteAt(kit, "\xD5", 21, 17, s.NormalAttr);
    vor::WriteAt(kit, "\xB8", 21, 62, s.NormalAttr);
    vor::WriteAt(kit, "\xB3", 22, 17, s.NormalAttr);
    vor::WriteAt(kit, "\xB3", 22, 62, s.NormalAttr);
    vor::WriteAt(kit, "\xD4" + std::string(44, '\xCD') + "\xBE", 23, 17, s.NormalAttr);
    vor::WriteAt(kit, "Press <R> for Re-Write or <N> for New: ", 22, 19, s.AlertAttr);
    vor::MoveCursorTo(kit, 58, 22);
    vor::FatCursor(kit);
    const std::uint16_t key = WaitKey(s, db, kit);
    vor::HideCursor(kit);
    const std::uint8_t ch = vor::UpperChar(vor::KeyChar(key));
    if (ch == 'N') s.ReviseMode = false;
    if (ch == 27 &&
        vor::AskYesNo(kit, "Do you want to ABANDON your record?", 22, 18, s.HighlightAttr, 'N')) {
      NoticeToggledOff(s, kit, "ABANDONING THE RECORD.");
      return RewriteAnswer::Abandon;
    }
    vor::WriteAt(kit, " ", 22, 58, s.NormalAttr);
    if (ch == 'R') return RewriteAnswer::Rewrite;
    if (ch == 'N') return RewriteAnswer::New;
  }
}

RewriteAnswer AskRewrite(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  const RewriteAnswer answer = AskRewriteInBox(s, db, kit);
  vor::WriteAt(kit, std::string(46, ' '), 23, 17, s.NormalAttr);
  DrawMenuBar(s, kit);
  return answer;
}

// A record whose memo reference names no block (written by another program without a
// memo) cannot be rewritten in place: its memo goes to new blocks instead.
bool HasMemoBlock(std::string_view reference) {
  std::int32_t block = 0;
  return engine::ParseMemoReference(reference, block) && block >= 1;
}

}  // namespace

bool SaveEntryScreenRecord(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  if (s.ReviseMode && AskRewrite(s, db, kit) == RewriteAnswer::Abandon) return false;

  ClearDataArea(s, kit);
  LogEntry& w = s.WorkingEntry;
  // The real moment of the save: past midnight that is the new day.
  TakeCurrentMoment(s, kit);
  w.Set(STOPDATE, vor::FormatDate("mm/dd/yy", s.CurrentDate));
  w.Set(STOPTIME, vor::FormatDuration("hh:mm", s.CurrentTime));
  if (s.ReviseMode)
    w.Set(ELAPSETIME, RevisedElapsed(e.PreviousElapsed, s.StartDate, e.EditStartTime,
                                     s.CurrentDate, s.CurrentTime));
  else
    w.Set(ELAPSETIME, RecordElapsed(w[STARTDATE], w[STARTTIME], s.CurrentDate, s.CurrentTime,
                                    s.StartDate, s.StartTime));

  // A new record (an added one, or a revision saved with N) is the user's own and always
  // carries the digest of the user's key, never the FN17 of the record it came from (for
  // a record written before digests that is a key in the clear).
  if (!s.ReviseMode) w.Set(FN17, s.UserKeyDigest);
  // A record rewritten by its owner that still holds the owner's key in the clear (written
  // before digests) takes the digest instead, so the key is not stored on. A record of
  // another user (revised under the owner override) keeps its owner.
  else if (!s.UserKeyDigest.empty() && !IsKeyDigest(w[FN17]) &&
           KeyMatchesOwner(w[FN17], s.UserKey, s.UserKeyDigest))
    w.Set(FN17, s.UserKeyDigest);

  if (!e.Memo.MemoPadUsed && e.Memo.NewMemo) ClearMemo(db, e.Memo);
  if (s.ReviseMode) {
    // A memo that could not be read is never written over: left alone when untouched,
    // given new blocks when the user wrote or read in a new one.
    const bool memoEdited = e.Memo.MemoPadUsed || e.Memo.ImportDone;
    db.KeepMemo = e.MemoUnread && !memoEdited;
    // A rewrite in place never writes past the blocks of the old memo.
    db.MemoChanged = !db.KeepMemo && (e.MemoUnread || !HasMemoBlock(w[MEMOFLD]) ||
                                      MemoBlockCount(db.MemoText) > e.OldMemoBlocks);
    db.MemoRef = w[MEMOFLD];
  }

  db.LogEntry = w;
  if (PutEntryToBuffer(db, kit) != 0) return true;  // its box has been shown

  if (s.ReviseMode) {
    SaveEntry(db, kit);
    if (db.RecordUnchanged && db.DbError == 0) NoticeToggledOff(s, kit, "Log Record revised");
  } else {
    AppendEntry(db, kit);
    if (db.DbError == 0) NoticeToggledOff(s, kit, "Record Added");
  }
  return true;
}

}  // namespace door
