// Printing a record (see record_print.h).
#include "door/record_print.h"

namespace door {

void RecordBlock(Session&, DbLayer&, vor::ScreenKit&, std::string_view, std::string&) {}

void PrintRecord(Session&, DbLayer&, vor::ScreenKit&) {}

}  // namespace door
