// The memo of the open record in memory, and the ten-line memo pad that edits it.
//
// MemoText (DbLayer) holds the memo of the record on the entry screen: its text, then one
// end mark (character 26); lines are separated by CR LF. A text also ends at a NUL, as it
// does for the memo file. The pad edits a copy of it in MemoEditBuffer with the memo
// editor in rows 11-20 and puts the result back into MemoText however the user left it:
// Ctrl-Enter (SaveFromMemo: save the record) or Escape (back to the form). The text read
// in from a file (memo_import.h) is appended to the same MemoText.
//
// The state here lives for one visit of the entry screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

inline constexpr std::size_t kMemoBufferSize = 8192;
inline constexpr std::uint8_t kMemoEndMark = 26;
// The memo editor's exit command for Ctrl-Enter.
inline constexpr std::uint8_t CmdMemoSave = 35;

// Row 22 from column 3 while the form is edited, and while the pad is open (each padded
// with blanks to column 79). Ctrl-J is named beside Ctrl-Enter: every terminal sends it.
// Door mode, which reads no files in, leaves out Ctrl-R.
inline constexpr std::string_view kEntryHelpLine =
    "Press <CTRL><P> memo, <CTRL><R> read, <CTRL><ENTER> or <CTRL><J> save.       ";
inline constexpr std::string_view kDoorEntryHelpLine =
    "Press <CTRL><P> for memo, <CTRL><ENTER> or <CTRL><J> for save.               ";
inline constexpr std::string_view kMemoPadHelpLine =
    "Press <CTRL><ENTER> or <CTRL><J> to save or, <ESC> to transfer back          ";
static_assert(kEntryHelpLine.size() == 77 && kDoorEntryHelpLine.size() == 77 &&
              kMemoPadHelpLine.size() == 77);
inline std::string_view EntryHelpLine(const Session& s) {
  return s.DoorMode ? kDoorEntryHelpLine : kEntryHelpLine;
}

struct MemoPadState {
  // The memo editor's own buffer; its text ends with an end mark (blanks only: empty).
  std::vector<char> MemoEditBuffer = std::vector<char>(kMemoBufferSize, ' ');
  bool NewMemo = false;       // an added record's memo, neither edited nor read in yet
  bool MemoPadUsed = false;   // the pad was opened during this visit
  bool SaveFromMemo = false;  // the pad was left with Ctrl-Enter; the caller clears it
  bool ImportDone = false;    // the last ImportTextFile read a file; the caller clears it
  std::int16_t ImportCount = 0;  // memo bytes counted in front of the read-in position
};

// Makes sure MemoText has its full size (MaxMemoSize bytes) and holds an end mark.
void EnsureMemoText(DbLayer& db);

// The pad: help line, the memo editor on the memo (cursor at the end of the text), then
// the edited text back into MemoText from its start, followed by one end mark, MemoCursor
// just behind it; MemoPadUsed set, SaveFromMemo set for Ctrl-Enter; after 250 ms the
// entry screen's help line again. A NewMemo starts empty (and NewMemo is cleared).
// Throws vor::TerminalGone from the editor's key reads.
void MemoPad(const Session& s, DbLayer& db, MemoPadState& pad, vor::ScreenKit& kit);

// Makes the memo empty: an end mark at the start of MemoText (MemoCursor behind it) and
// a blank MemoEditBuffer.
void ClearMemo(DbLayer& db, MemoPadState& pad);

// Length of the memo text at the start of text: the bytes before the first end mark or
// NUL, looking at no more than MaxMemoSize bytes.
std::size_t MemoTextLength(std::span<const std::uint8_t> text);

// Memo-file blocks of 512 bytes that the text at the start of text needs together with
// its end mark: length div 512 + 1 (an empty memo needs one).
int MemoBlockCount(std::span<const std::uint8_t> text);

}  // namespace door
