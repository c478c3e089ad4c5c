// The record entry and edit screen: adds a new record (A at the main menu) or revises the
// record that browse or search handed over.
//
// Add mode: WorkingEntry starts empty with STARTDATE and STARTTIME of now, FN01 and FN02
// from the configured defaults, FN03 the user name, in door mode FN07, FN09 and FN10 from
// the caller, and FN17 the digest of the user key (never the key). Revise mode is asked
// for by EditRequested with ReviseMode and BrowseMode or SearchMode set, WorkingEntry
// and YesNoFlag holding the chosen record and the layer's CurrentRecNo and SavedRecord
// belonging to it; its STARTDATE and STARTTIME stay.
//
// The form: FN01..FN16 in rows 3-9, one field at a time with the line editor; Up, Down,
// Home (FN01), End (FN16), Enter (next); a field whose label is empty is passed over
// where the table below says so, always moving forward. FN16 takes Y or y for "T", any
// other answer "F". Past FN16 the memo pad opens (memo_pad.h); Ctrl-P opens it from any
// field, Ctrl-R reads a text file into the memo first (memo_import.h), Ctrl-Enter saves.
// Escape asks " ESCAPE FROM EDIT!  Save the record? [N]" on row 10: N or Enter leave
// without saving, Y saves, Escape goes on editing (on the same field; after FN01 on the
// next shown one). A revised record is saved after "Press <R> for Re-Write or <N> for
// New: " (R over the record, N as a new record with the old start; Escape asks whether to
// abandon the record).
//
// The save stores STOPDATE and STOPTIME of now and ELAPSETIME (entry_timing.h), gives an
// untouched new memo an empty text, lets a revised memo that needs more blocks than
// before go to new blocks (MemoChanged), and writes through AppendEntry ("Record
// Added") or SaveEntry ("Log Record revised"); the layer shows its own failures. On
// every way out EditRequested, ReviseMode, RecordOpen, BrowseMode and SearchMode are
// clear and StartDate and StartTime -1. When the terminal goes away (vor::TerminalGone
// from a key read) the screen is left without saving; a save under way reads no keys and
// finishes first.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "db/db_layer.h"
#include "db/log_entry.h"
#include "vorlan/memo_pad.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

// The line editor's exit commands of this screen, bound at start-up.
inline constexpr std::uint8_t CmdPrevField = 20;   // Up
inline constexpr std::uint8_t CmdNextField = 21;   // Down
inline constexpr std::uint8_t CmdFirstField = 22;  // Home
inline constexpr std::uint8_t CmdLastField = 23;   // End
inline constexpr std::uint8_t CmdSave = 24;        // Ctrl-Enter
inline constexpr std::uint8_t CmdReadFile = 25;    // Ctrl-R
inline constexpr std::uint8_t CmdMemo = 26;        // Ctrl-P

struct EntryField {
  int Row;
  int LabelCol;
  int LabelWidth;  // the longest label the configuration may give
  int EditWidth;   // the field's length
  bool PassedOverWhenUnlabelled;
};
// FN01..FN16; a value is shown at LabelCol + LabelWidth.
extern const std::array<EntryField, 16> kEntryFields;

inline constexpr int kMemoFieldNumber = 17;

// The screen's own state for one visit.
struct EntryState {
  int FieldNumber = 1;        // 1..16 the form's fields, 17 the memo pad
  bool AddMode = true;
  bool Done = false;          // save the record
  bool EscapePending = false;
  bool Escaped = false;       // the line editor was left with Escape
  std::string EditStartTime;  // a revision's start, "hh:mm"
  std::int32_t PreviousElapsed = 0;  // a revised record's ELAPSETIME, seconds
  int OldMemoBlocks = 1;      // blocks the revised memo needed when the revision began
  bool MemoUnread = false;    // the revised record's memo could not be read
  MemoPadState Memo;
};

void RecordEntryScreen(Session& s, DbLayer& db, vor::ScreenKit& kit);

// The step after fields 2 to 16: true (nothing changed) when the editor was escaped;
// otherwise moves FieldNumber after kit.LastEditCommand (Up back, Down and Enter on,
// Home to 1, End to 16), sets Done for Ctrl-Enter, or runs the read-in and the memo pad
// for Ctrl-R and Ctrl-P on the same field, and gives false.
bool FieldExit(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit);

// Trailing characters 0-32 off FN01..FN15, each kept within its length.
void TrimEntryFields(LogEntry& entry);

// The save of the record on the screen (Done set): the re-write prompt in revise mode,
// then the stop, the elapsed time, the memo and the write. Returns false when the user
// abandoned the record at the prompt (nothing written).
bool SaveEntryScreenRecord(EntryState& e, Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
