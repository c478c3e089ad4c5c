// The text export (T at the main menu): the log, from a record number the user gives to
// the last record, written as plain text into DATALOG.TXT in the current directory, one
// RecordBlock (export separator, 65 hyphens) per active record, in record order. Deleted
// records give no block, so the numbers in the file may have gaps.
//
// The file is written under a temporary name in the current directory, synced, and only
// then renamed over DATALOG.TXT, so a failed export never leaves a cut file that looks
// complete and keeps the previous export. When the file cannot be made or written (no
// write right, disk full, a folder of that name) a notice names the file and the
// system's reason for 2000 ms; a record that cannot be read (the layer's error box) ends
// the export the same way. A memo that cannot be read is reported by the layer and its
// block still written. Nothing is shown in door mode, where T does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

inline constexpr const char* kExportFileName = "DATALOG.TXT";

// Asks " Produce a text file from the entered data?" (default N) at row 10, column 15,
// then " Starting after record? " at row 10, column 26 (3 characters, "1" to start with;
// the text on screen when editing ends is taken, Enter or Esc alike). A text ParseLong
// does not take exports nothing; a start below 1 is 1. Row 10 is repaired from column 14
// with the memo divider afterwards.
void ExportPrompt(Session& s, DbLayer& db, vor::ScreenKit& kit);

// Writes DATALOG.TXT from record start on (none when start is past the last record).
// Records are read as ReadRecord reads them (the counters on the top line included).
// Afterwards WorkingEntry, MemoText and CurrentRecNo hold the last record exported.
// DbError holds the file's failure code (file-system codes, engine/file_seam.h) when the
// file could not be made or written, else the last read's code. True when the file was
// written whole.
bool ExportLog(Session& s, DbLayer& db, vor::ScreenKit& kit, std::int32_t start);

}  // namespace door
