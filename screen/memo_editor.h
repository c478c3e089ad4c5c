// The memo editor: a multi-line text editor in a window.
//
// The text lives in a caller's buffer: lines separated by CR LF, ended by the end mark
// (character 26). The editor takes the buffer's text up to the first end mark (a buffer
// without one, or with one first, gives an empty text) and writes the edited text back
// followed by one end mark, whether it ends with Escape or an exit command.
#pragma once

#include <cstdint>
#include <span>

#include "screen/edit_commands.h"
#include "screen/screen_kit.h"

namespace vor {

inline constexpr char MemoEndMark = 26;

struct MemoSettings {
  ScreenRect window{3, 11, 78, 20};
  uint8_t textAttr = 0x07;
  uint8_t ctrlAttr = 0x70;     // control characters in the text, shown as letters
  bool insertMode = true;
  bool autoIndent = true;      // a new line starts with the blanks that began the last one
  bool wordWrap = true;        // typing past the right margin carries the word to a new line
  int tabSize = 8;             // Tab moves to the next multiple of tabSize (blanks inserted)
  int rightMargin = 76;        // longest line that wrapping makes
  int maxLines = 200;          // no more lines than this are made
  bool readOnly = false;
  bool startAtEnd = false;     // open with the cursor at the end of the text
};

// Edits the buffer's text. Keys: characters, arrows, Home/End (line), PgUp/PgDn,
// Ctrl-Home/Ctrl-End and Ctrl-PgUp/Ctrl-PgDn (start/end of text), Ctrl-Left/Right (word),
// Enter, Tab, Backspace, Del, Ins, Ctrl-Y (delete line), Ctrl-T (delete word), Escape, and
// the exit commands of kit.memoCommands. Refuses (with a bell) what would pass maxLines or
// leave no room in the buffer for the text, its line ends and the end mark.
// Returns the ending command: CmdQuit for Escape, else the exit command's code.
uint8_t EditMemo(ScreenKit& kit, const MemoSettings& settings, std::span<char> buffer);

}  // namespace vor
