#include "vorlan/entry_screen.h"

#include <algorithm>
#include <string_view>

#include "vorlan/entry_timing.h"
#include "vorlan/main_screen.h"
#include "vorlan/memo_import.h"
#include "vorlan/record_display.h"
#include "vorlan/timing_line.h"
#include "screen/dates.h"
#include "screen/edit_commands.h"
#include "screen/line_editor.h"
#include "screen/text_ops.h"

namespace door {

const std::array<EntryField, 16> kEntryFields = {{
    {3, 3, 13, 22, true},   // FN01
    {3, 40, 14, 12, true},  // FN02
    {3, 68, 4, 7, true},    // FN03
    {4, 3, 13, 23, false},  // FN04
    {4, 41, 15, 23, false}, // FN05
    {5, 3, 6, 31, true},    // FN06
    {5, 42, 12, 25, true},  // FN07
    {6, 3, 5, 10, true},    // FN08
    {6, 20, 10, 20, true},  // FN09
    {6, 52, 8, 19, true},   // FN10
    {7, 3, 10, 27, false},  // FN11
    {7, 42, 10, 27, false}, // FN12
    {8, 3, 11, 26, true},   // FN13
    {8, 42, 13, 24, true},  // FN14
    {9, 3, 9, 52, false},   // FN15
    {9, 66, 10, 1, false},  // FN16
}};

namespace {

constexpr std::string_view kEscapePrompt = " ESCAPE FROM EDIT!  Save the record? [N]";

// Every way out of the screen, a hang-up included, ends with the record closed.
struct ClosingSteps {
  Session& s;
  ~ClosingSteps() {
    s.StartDate = s.StartTime = -1;
    s.RecordOpen = s.ReviseMode = s.EditRequested = false;
    s.BrowseMode = s.SearchMode = false;
  }
};

void OpenMemoPad(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  e.Memo.SaveFromMemo = false;
  MemoPad(s, db, e.Memo, kit);
  if (e.Memo.SaveFromMemo) e.Done = true;
}

void ReadFileIntoPad(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  e.Memo.ImportDone = false;
  ImportTextFile(s, db, e.Memo, kit);
  if (e.Memo.ImportDone) OpenMemoPad(e, s, db, kit);
}

// Ctrl-Enter, Ctrl-R and Ctrl-P mean the same after every field; false for other keys.
bool RunFieldCommand(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  switch (kit.LastEditCommand) {
    case CmdSave: e.Done = true; return true;
    case CmdReadFile: ReadFileIntoPad(e, s, db, kit); return true;
    case CmdMemo: OpenMemoPad(e, s, db, kit); return true;
    default: return false;
  }
}

// After FN01: Up wraps round to FN16, and Escape moves on to the next field, so that
// editing resumed after the escape prompt does not start on FN01 again.
void AfterFirstField(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  if (e.Escaped) e.EscapePending = true;
  if (RunFieldCommand(e, s, db, kit)) return;
  switch (kit.LastEditCommand) {
    case CmdPrevField:
    case CmdLastField: e.FieldNumber = 16; break;
    case CmdFirstField: break;
    default: ++e.FieldNumber; break;  // Down, Enter, Escape
  }
}

// Edits field i (0-based) where the form shows its value: the label in HighlightAttr at
// its place, the value at the label's column plus the label's room, so that the value
// does not move when the field is entered.
void ReadField(Session& s, vor::ScreenKit& kit, int i, bool& escaped, std::string& text) {
  const EntryField& f = kEntryFields[std::size_t(i)];
  const std::string& label = s.FieldLabels[std::size_t(i)];
  vor::WriteAt(kit, label, f.Row, f.LabelCol, s.HighlightAttr);
  const int valueCol = f.LabelCol + std::max(f.LabelWidth, static_cast<int>(label.size()));
  vor::ReadLine(kit, "", f.Row, valueCol, f.EditWidth, s.HighlightAttr, s.NormalAttr,
                s.NormalAttr, escaped, text);
}

void EditTextField(EntryState& e, Session& s, vor::ScreenKit& kit) {
  const int i = e.FieldNumber - 1;
  e.Escaped = false;
  ReadField(s, kit, i, e.Escaped, s.WorkingEntry.Value[std::size_t(i)]);
}

// FN16 is asked afresh each time: the earlier answer is not shown.
void EditYesNoField(EntryState& e, Session& s, vor::ScreenKit& kit) {
  s.YesNoFlag = false;
  vor::WriteAt(kit, "   ", 9, 76, s.NormalAttr);
  std::string answer;
  e.Escaped = false;
  ReadField(s, kit, FN16, e.Escaped, answer);
  s.YesNoFlag = !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
  s.WorkingEntry.Set(FN16, s.YesNoFlag ? "T" : "F");
  vor::WriteAt(kit, s.YesNoFlag ? "YES" : "NO ", 9, 76, s.NormalAttr);
}

// The escape prompt; false when the user leaves without saving.
bool AskEscape(EntryState& e, Session& s, vor::ScreenKit& kit) {
  const std::uint8_t answer =
      vor::AskChoice(kit, kEscapePrompt, 10, 17, s.AlertAttr, "\r\x1bNY");
  vor::WriteAt(kit, MemoDivider().substr(16, 41), 10, 17, s.NormalAttr);
  if (answer == 'N' || answer == '\r') return false;
  if (answer == 'Y') {
    e.Done = true;
  } else {
    e.Done = false;
    e.Escaped = false;
    e.EscapePending = false;
  }
  return true;
}

// The field loop; true when the record is to be saved, false to leave without saving.
bool RunFieldLoop(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  while (!e.Done) {
    const int n = e.FieldNumber;
    if (n >= 1 && n <= 15) {
      if (kEntryFields[n - 1].PassedOverWhenUnlabelled && s.FieldLabels[n - 1].empty()) {
        ++e.FieldNumber;
        continue;
      }
      EditTextField(e, s, kit);
    } else if (n == 16) {
      EditYesNoField(e, s, kit);
    } else {
      OpenMemoPad(e, s, db, kit);
      e.FieldNumber = 1;
      continue;
    }
    if (n == 1)
      AfterFirstField(e, s, db, kit);
    else if (FieldExit(e, s, db, kit))
      e.EscapePending = true;
    if (e.EscapePending && !AskEscape(e, s, kit)) return false;
  }
  return true;
}

void OpenForAdding(EntryState& e, Session& s, vor::ScreenKit& kit) {
  e.AddMode = true;
  DrawLowerDivider(s, kit);
  s.WorkingEntry.Clear();
  TakeCurrentMoment(s, kit);
  s.StartDate = s.CurrentDate;
  s.StartTime = s.CurrentTime;
  s.WorkingEntry.Set(STARTDATE, vor::FormatDate("mm/dd/yy", s.StartDate));
  s.WorkingEntry.Set(STARTTIME, vor::FormatDuration("hh:mm", s.StartTime));
  DrawModeToggles(s, kit);
  ShowTimingLine(s, kit);
  e.Memo.MemoPadUsed = false;
  e.FieldNumber = 1;

  LogEntry& w = s.WorkingEntry;
  w.Set(FN01, s.FieldDefaults[0]);
  w.Set(FN02, s.FieldDefaults[1]);
  w.Set(FN03, s.UserName.substr(0, kUserNameLength));
  if (s.DoorMode) {
    w.Set(FN03, s.CallerName.substr(0, kUserNameLength));
    w.Set(FN07, s.CallerLocation);
    w.Set(FN09, vor::TrimRight(s.CallerDataPhone));
    w.Set(FN10, vor::TrimRight(s.CallerHomePhone));
  }
  // The owner's mark: the key's digest, so the key itself is never stored.
  w.Set(FN17, s.UserKeyDigest);

  DrawFieldLabels(s, kit);
  s.YesNoFlag = false;
  DrawFieldValues(s, kit);
}

void OpenForRevising(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  e.AddMode = false;
  s.EditRequested = false;
  s.RecordOpen = true;
  e.Memo.MemoPadUsed = false;
  NoticeReturning(s, kit, s.BrowseMode ? "changing from BROWSE to EDIT mode"
                                       : "changing from SEARCH to EDIT mode");
  vor::WriteAt(kit, std::string(49, ' '), 6, 13, s.NormalAttr);

  TrimEntryFields(s.WorkingEntry);
  DrawFieldLabels(s, kit);
  DrawFieldValues(s, kit);
  ShowMemoPreview(s, db, kit);  // loads the record's memo into MemoText
  e.MemoUnread = db.MemoUnread;
  EnsureMemoText(db);
  db.MemoCursor = 0;
  e.OldMemoBlocks = MemoBlockCount(db.MemoText);

  DrawModeToggles(s, kit);
  e.PreviousElapsed = PreviousElapsed(s.WorkingEntry[ELAPSETIME]);

  TakeCurrentMoment(s, kit);
  s.StartDate = s.CurrentDate;
  s.StartTime = s.CurrentTime;
  e.EditStartTime = vor::FormatDuration("hh:mm", s.StartTime);
  e.FieldNumber = 1;
}

void CommonPreparation(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  e.Memo.NewMemo = e.AddMode;
  e.Done = false;
  e.EscapePending = false;
  s.BrowseMode = s.SearchMode = false;
  s.RecordOpen = true;
  s.MainMenuActive = false;
  DrawMenuBar(s, kit);
  db.MemoChanged = false;
  vor::WriteAt(kit, EntryHelpLine(s), 22, 3, s.HighlightAttr);
}

}  // namespace

bool FieldExit(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit) {
  if (e.Escaped) return true;
  if (RunFieldCommand(e, s, db, kit)) return false;
  switch (kit.LastEditCommand) {
    case CmdPrevField: --e.FieldNumber; break;
    case CmdFirstField: e.FieldNumber = 1; break;
    case CmdLastField: e.FieldNumber = 16; break;
    default: ++e.FieldNumber; break;  // Down, Enter
  }
  return false;
}

void TrimEntryFields(LogEntry& entry) {
  for (int f = FN01; f <= FN15; ++f)
    entry.Set(static_cast<LogField>(f), vor::TrimRight(entry.Value[f]));
}

void RecordEntryScreen(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  ClosingSteps closing{s};
  EnsureMemoText(db);

  EntryState e;
  if (s.EditRequested)
    OpenForRevising(e, s, db, kit);
  else
    OpenForAdding(e, s, kit);
  CommonPreparation(e, s, db, kit);

  if (RunFieldLoop(e, s, db, kit)) SaveEntryScreenRecord(e, s, db, kit);
}

}  // namespace door
