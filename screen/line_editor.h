// The line editor and the one-key prompts.
//
// All three read keys through ReadEditorKey (KeyReaderHook when set), so the program's
// clock keeps running while they wait.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/edit_commands.h"
#include "screen/screen_kit.h"

namespace vor {

// Edits `text` in a field of maxLen columns: the prompt at (row, col) in promptAttr, the
// field right after it in textAttr (control characters in the text shown as letters in
// ctrlAttr). Starts in insert mode with the cursor behind the text (block cursor; the
// underline in overwrite mode). Keys: characters, Left/Right, Home/End, Ctrl-Left/Right
// (word), Backspace, Del, Ins, Ctrl-Y (clear), WordStar Ctrl-S/D/A/F/G/V, Enter, Escape,
// plus the exit commands of kit.lineCommands, which override the built-in keys.
// Ends on Enter (LastEditCommand = CmdEnter), Escape (CmdQuit, escaped = true) or an exit
// command (its code). In every case `text` holds what the field shows at the end, cut to
// maxLen. The cursor's state is restored afterwards.
void ReadLine(ScreenKit& kit, std::string_view prompt, int row, int col, int maxLen,
              uint8_t promptAttr, uint8_t textAttr, uint8_t ctrlAttr, bool& escaped,
              std::string& text);

// Shows prompt, " [", the default letter, "] " and waits for Y, N (either case) or Enter
// (the default); other keys are ignored. The answer letter is shown. True for Y.
bool AskYesNo(ScreenKit& kit, std::string_view prompt, int row, int col, uint8_t attr,
              char defaultLetter);

// Shows the prompt and waits for a key whose character, upper-cased, is one of `allowed`
// (upper-cased too; may hold Enter 13 and Escape 27). Returns that upper-cased character.
uint8_t AskChoice(ScreenKit& kit, std::string_view prompt, int row, int col, uint8_t attr,
                  std::string_view allowed);

}  // namespace vor
