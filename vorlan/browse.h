// Browse (B at the main menu): the log one record at a time in the ordinary record form,
// moved with the keypad keys; deleted records are stepped over.
//
// The first browse of a run starts at record 1 (BrowseFromStart), every later one where
// the previous one ended (LastBrowsedRecord). Keys: Home/7 first, Up/8/- back one,
// PgUp/9 back 20, End/1 last, Down/2/+ on one, PgDn/3 on 20; D deletes the record shown
// after the ownership test (record_delete.h) and moves on one (back one on the last);
// P prints it (record_print.h); Enter hands an own record to the entry screen in revise
// mode (EditRequested, ReviseMode, BrowseMode left set; WorkingEntry, YesNoFlag,
// CurrentRecNo and SavedRecord that record) or refuses another user's with "SORRY! You
// can't alter another person's record"; Esc leaves. Deleted records are stepped over in
// the direction of the last move, turning at either end; the 26th in a row ends the
// browse with "Encountered TOO MANY DELETED. Time to PACK". In shared mode the moves
// towards the end (End, Down, PgDn and the characters 1, 2, 3, +) re-read the record
// count first, so records other users appended become reachable.
//
// Positions are 32-bit: every record of a log of any length can be reached.
#pragma once

#include <cstdint>

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

void BrowseRecords(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
