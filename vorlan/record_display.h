// Drawing a record and the first lines of its memo (browse, search, the entry screen).
//
// Labels in HighlightAttr and values in NormalAttr at fixed places of rows 3-9; while
// browsing or searching also the record's times on row 2. The memo preview shows the
// first ten lines of the memo (each cut to 76 characters) at column 3 of rows 11-20.
#pragma once

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

struct FieldPlace {
  int row;
  int col;
};
// Where the labels of FN01..FN16 start, and where their values do.
extern const FieldPlace kLabelPlaces[kFieldLabelCount];
extern const FieldPlace kValuePlaces[kFieldLabelCount];

// The 16 configured labels.
void DrawFieldLabels(const Session& s, vor::ScreenKit& kit);
// WorkingEntry's FN01..FN15, and FN16 as "YES" or "NO " after YesNoFlag.
void DrawFieldValues(const Session& s, vor::ScreenKit& kit);

// Memo characters shown and printed on one line.
inline constexpr std::size_t kMemoLineWidth = 76;

// Appends to MemoLine (which the caller empties) the memo line at MemoCursor: a carriage
// return ends it and MemoCursor moves past it and past a line feed right behind it (any
// other byte there starts the next line, an end mark ends the memo); a NUL or 0x1A (or
// the end of MemoText) sets MemoEnd and leaves MemoCursor there. Characters past the
// 76th are skipped.
void NextMemoLine(DbLayer& db);

// Rows 11-20 blanked inside the frame.
void ClearMemoArea(const Session& s, vor::ScreenKit& kit);

// Reads the memo of WorkingEntry (its MEMOFLD becomes MemoRef) and shows its first lines.
void ShowMemoPreview(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
