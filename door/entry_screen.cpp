#include "door/entry_screen.h"

namespace door {

// Not built yet: the main menu comes straight back.
void RecordEntryScreen(Session&, DbLayer&, vor::ScreenKit&) {}

}  // namespace door
