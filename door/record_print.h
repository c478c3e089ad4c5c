// Printing the record on screen (the P key of browse and of the search list), and
// RecordBlock, the plain-text layout of one record that the printer and the text export
// both write.
#pragma once

#include <string>
#include <string_view>

#include "door/db_layer.h"
#include "door/session.h"
#include "screen/screen_kit.h"

namespace door {

// The separators between a record's fields and its memo.
inline constexpr std::string_view kPrintSeparator =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
inline constexpr std::string_view kExportSeparator =
    "-----------------------------------------------------------------";

// Appends the layout of WorkingEntry (record CurrentRecNo) to out, lines ended by CR LF:
// nine lines of fields, the separator, the memo (ReadMemo of its MEMOFLD; at least one
// line) and two empty lines.
void RecordBlock(Session& s, DbLayer& db, vor::ScreenKit& kit, std::string_view separator,
                 std::string& out);

// Asks, tests the printer and prints WorkingEntry's RecordBlock; nothing in door mode.
void PrintRecord(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
