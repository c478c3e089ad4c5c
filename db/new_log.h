// The empty log: VRN5.DBF with the 23 fields of the log table and no records, and a new
// VRN5.DBT; beside it, when asked, a starter Vrn5s.CFG for vorlan. Neither program
// creates these files; the vornewlog tool and the tests do.
//
// Files are made inside the opened folder and only where no entry of the name exists
// (never through a link, never over a file). In a set-group-ID folder (a folder a group
// shares) the new files belong to the folder's group and the group may read and write
// them; elsewhere they get the mode the umask leaves of 0666.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

inline constexpr const char* DataFileName = "VRN5.DBF";
inline constexpr const char* MemoFileName = "VRN5.DBT";
inline constexpr const char* ConfigFileName = "Vrn5s.CFG";

// The bytes of an empty VRN5.DBF: version 0x83 (data file with memos), the given
// last-update date, record count 0, the 23 field descriptors (type C, MEMOFLD type M),
// the 0x0D terminator, language driver byte 0x01 (code page 437), and a closing 0x1A.
std::string EmptyLogTable(int year, int month, int day);

// The starter configuration: the log in the folder vorlan is started in, local (no
// door), the usual labels, and notes after the 23rd line (which vorlan ignores). With
// shared, the mode line is N: several users (a group) use the log at once, under locks.
std::string StarterConfiguration(bool shared);

struct NewLogOptions {
  bool MakeFolder = false;   // make a missing directory (one level)
  bool WriteConfig = false;  // write Vrn5s.CFG beside the log unless one is there
};

// What was done, for the user.
struct NewLogReport {
  bool MadeFolder = false;
  bool LogMade = false;
  // The folder is set-group-ID: the files were given its group and group write.
  bool SharedFolder = false;
  unsigned GroupId = 0;
  bool ConfigWritten = false;
  std::string ExistingConfig;  // the Vrn5s.CFG found (any letter case) and left alone
  std::string ConfigPath;      // the Vrn5s.CFG written
};

// Creates VRN5.DBF and VRN5.DBT in directory, then what the options ask. Refuses,
// touching nothing, when either log file already exists under any letter case. Gives 0,
// or an engine code with a message in why for the user (a failure to write Vrn5s.CFG
// comes after the log was made: report.LogMade tells).
int16_t CreateNewLog(std::string_view directory, const NewLogOptions& options,
                     NewLogReport& report, std::string& why);

// The log alone, in a directory that exists.
int16_t CreateEmptyLog(std::string_view directory, std::string& why);

}  // namespace tools
