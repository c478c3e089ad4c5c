// The main menu loop and the quick help.
//
// Keys: A adds a record (entry screen), B browses, S searches, T exports, H shows the
// quick help, Escape ends the loop; letters in either case. Any other character leaves
// the data area as it is on the next pass; a key without a character (function and
// cursor keys) repaints it. A record that browse or search hand over (EditRequested) goes
// straight into the entry screen.
#pragma once

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

void MainMenuLoop(Session& s, DbLayer& db, vor::ScreenKit& kit);

// Shows the help text over the data area until a key is pressed; the key is discarded.
void QuickHelp(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
