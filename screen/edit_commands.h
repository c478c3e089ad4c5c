// Command codes of the line editor, the pick list and the memo editor.
//
// Keys map to command codes through each editor's bindings. The editors know the codes
// below; any other code bound with AddLineEditCommand, AddPickCommand or AddMemoCommand
// is an exit command: the editor ends and reports it (LastEditCommand, LastPickCommand,
// EditMemo's result). Codes 14 to 39 are never used by the editors themselves, so the
// programs' own exit commands live there.
#pragma once

#include <cstdint>

#include "screen/screen_kit.h"

namespace vor {

enum EditCommand : uint8_t {
  CmdNone = 0,
  CmdEnter = 1,         // accept (line editor), choose (pick list); new line in the memo editor
  CmdQuit = 2,          // Escape
  CmdLeft = 3,
  CmdRight = 4,
  CmdWordLeft = 5,
  CmdWordRight = 6,
  CmdLineStart = 7,     // Home (line editor, memo editor), first item (pick list)
  CmdLineEnd = 8,       // End; last item in the pick list
  CmdBackspace = 9,
  CmdDeleteChar = 10,
  CmdInsertToggle = 11,
  CmdDeleteLine = 12,   // clear the field / delete the memo line
  CmdTab = 13,
  CmdUp = 40,
  CmdDown = 41,
  CmdPageUp = 42,
  CmdPageDown = 43,
  CmdTextStart = 44,    // first line of the memo / first item
  CmdTextEnd = 45,      // end of the memo text / last item
  CmdDeleteWord = 46,
};

// Binds key to cmd in the editor, replacing any earlier binding of that key (built-in
// ones too). False (nothing changed) when cmd or key is 0.
bool AddLineEditCommand(ScreenKit& kit, uint8_t cmd, uint16_t key);
bool AddPickCommand(ScreenKit& kit, uint8_t cmd, uint16_t key);
bool AddMemoCommand(ScreenKit& kit, uint8_t cmd, uint16_t key);

// The command of a key: the program's binding if there is one, else the editor's own,
// else CmdNone.
uint8_t LookupCommand(const KeyBindings& program, const KeyBindings& builtIn, uint16_t key);

}  // namespace vor
