// The empty log: VRN5.DBF with the 23 fields of the log table and no records, and a new
// VRN5.DBT. Neither program creates these files; the vornewlog tool and the tests do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

inline constexpr const char* DataFileName = "VRN5.DBF";
inline constexpr const char* MemoFileName = "VRN5.DBT";

// The bytes of an empty VRN5.DBF: version 0x83 (data file with memos), the given
// last-update date, record count 0, the 23 field descriptors (type C, MEMOFLD type M),
// the 0x0D terminator, language driver byte 0x01 (code page 437), and a closing 0x1A.
std::string EmptyLogTable(int year, int month, int day);

// Creates VRN5.DBF and VRN5.DBT in directory. Refuses, touching nothing, when either
// file already exists under any letter case. Gives 0, or an engine code, with a message
// in why for the user.
int16_t CreateEmptyLog(std::string_view directory, std::string& why);

}  // namespace tools
