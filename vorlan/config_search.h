// Where vorlan looks for its configuration file, and why a start-up file did not open.
//
// The order: the name as given (the current folder), the folder the program lies in,
// each folder of PATH, the name in another letter case in the current folder, and last
// the system's folder (/etc/vorlan), where the package puts a configuration for a log in
// the current folder. The first regular file wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace door {

// The system's folder: /etc/vorlan (a build setting, VOR_SYSTEM_CONFIG_DIR).
const char* SystemConfigDir();

// The path of the configuration file found, "" when there is none.
std::string FindConfigFile(std::string_view name, std::string_view programDir,
                           std::string_view pathList, std::string_view systemDir);

// The folders looked in, in order, each once: currentDir first (as given), programDir
// when known, the non-empty entries of pathList, systemDir.
std::vector<std::string> ConfigSearchFolders(std::string_view currentDir,
                                             std::string_view programDir,
                                             std::string_view pathList,
                                             std::string_view systemDir);

// "Vrn5s.CFG not found; looked in A (current folder), B, C".
std::string ConfigNotFoundLine(std::string_view name, const std::vector<std::string>& folders);

// The reason a file did not open: the system's text for osError, except that a folder
// on the way that does not exist is named as such ("the folder data/ does not exist").
std::string OpenFailureReason(std::string_view path, int osError);

}  // namespace door
