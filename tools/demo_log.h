// Example records for the demo log and the checker's tests: records with memos appended
// to an existing log through the engine, as vorlan appends them (memo first, then the
// record behind the last one, both files synced).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Appends count example records, each with a memo of a few lines, to the log
// VRN5.DBF / VRN5.DBT in directory. ownerKey goes into FN17 as stored (a digest, or
// empty for records nobody owns). Dates run back from today, one record a day or so.
// 0, or an engine code with why.
int16_t AppendExampleRecords(std::string_view directory, int count, std::string_view ownerKey,
                             std::string& why);

}  // namespace tools
