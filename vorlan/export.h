// The text export (T at the main menu): the log, from a record number the user gives to
// the last record, written as plain text into DATALOG.TXT in the current directory, one
// RecordBlock (export separator, 65 hyphens) per active record, in record order. Deleted
// records give no block, so the numbers in the file may have gaps.
//
// The file is written under a temporary name in the current directory, synced, and only
// then renamed over DATALOG.TXT, so a failed export never leaves a cut file that looks
// complete and keeps the previous export. The new file takes the old one's mode (and its
// group where the user may give it); a DATALOG.TXT that is a symbolic link or anything
// but a regular file is refused and left as it is, never written through.
//
// When the file is written, a notice says how many records went into it, and how many
// could not be read: a record that cannot be read (the layer's error box) is passed, and
// the file holds every other. When the file cannot be made or written (no write right,
// disk full, a folder or link of that name) or the scan stops (a lock, the files gone) a
// notice names the file and the reason instead, and the previous export stays. Each
// notice stays 2000 ms. A memo that cannot be read is reported by the layer and its block
// still written. Nothing is shown in door mode, where T does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

inline constexpr const char* kExportFileName = "DATALOG.TXT";

// Asks " Produce a text file from the entered data?" (default N) at row 10, column 15,
// then " Starting after record? " at row 10, column 26 (as many characters as the record
// count has digits, at least 3; "1" to start with; the text on screen when editing ends
// is taken, Enter or Esc alike). A start below 1 is 1. A text ParseLong does not take is
// refused with a notice (2000 ms) and the start asked again after Enter; after Esc
// nothing is exported. Row 10 is repaired from column 14 with the memo divider afterwards.
void ExportPrompt(Session& s, DbLayer& db, vor::ScreenKit& kit);

// Writes DATALOG.TXT from record start on (none when start is past the last record).
// Records are read as ReadRecord reads them (the counters on the top line included).
// Afterwards WorkingEntry, MemoText and CurrentRecNo hold the last record exported.
// DbError holds the file's failure code (file-system codes, engine/file_seam.h) when the
// file could not be made or written, else the last read's code. True when the file was
// written, every readable record in it.
bool ExportLog(Session& s, DbLayer& db, vor::ScreenKit& kit, std::int32_t start);

}  // namespace door
