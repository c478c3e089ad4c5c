// vorlan from its start to the end of its run: the memory check, the start-up
// initialisation (configuration, drop file, user key, new-records check), the session
// around the main menu loop, and the exit code.
//
//   exit 0  normal end; not enough memory; the terminal went away, or SIGHUP / SIGTERM
//           came (the log is closed first, nothing unsaved is written)
//   exit 1  failed start-up: configuration file or drop file missing or unreadable, log
//           files that cannot be opened in the door-mode check, the user key's digest
//           that cannot be made, a directory line too long for a path; a log that could not be opened (or reopened) in the
//           session. After a failure of the log, Session::FailureLine names the file and
//           the reason, for standard error once the terminal is restored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

// What the program takes from the operating system at start-up, as a seam for tests.
struct DoorEnvironment {
  // Value of an environment variable, "" when it is not set.
  std::function<std::string(std::string_view name)> GetEnv;
  // Path of the configuration file: as named, in the program's directory, along PATH,
  // in another letter case in the current directory, in /etc/vorlan (config_search.h);
  // "" when none of them exists.
  std::function<std::string(std::string_view name)> FindConfigFile;
  // The folders FindConfigFile looks in, for the message when it finds nothing.
  std::function<std::vector<std::string>()> ConfigFolders;
  // Size of the largest block of memory that can be had (only compared with 8192).
  std::function<std::size_t()> LargestFreeBlock;
  // The digest of the user key (user_key.h); empty: UserKeyDigest itself.
  std::function<std::string(std::string_view key)> KeyDigest;
};

// The real environment, program directory and PATH.
DoorEnvironment SystemEnvironment();

// A read error in the configuration file or the drop file after it was opened.
struct FatalIoError : std::runtime_error {
  FatalIoError(std::string path, std::int16_t code);
  std::string Path;
  std::int16_t Code;
};

// Whether the configuration file, if it can be read, selects door mode. Shows nothing;
// lets main() set the terminal up for a door line before the start-up runs.
bool ConfiguredAsDoor(const DoorEnvironment& env);

// Binds the record form's field moves, save, read-in and memo keys in the line editor
// and the delete and print letters in the pick list.
void InstallEditorCommands(vor::ScreenKit& kit);

// Console line at the cursor in TextAttr (before the log screen exists, and after).
void PrintLine(vor::ScreenKit& kit, std::string_view text);

// Reads Vrn5s.CFG into the session. On failure: the bell line and "Loading Stopped!  The
// VRN5.CFG file was not found and read.", 2000 ms, and the open's code; FailureLine
// names Vrn5s.CFG and every folder looked in (or the file found and why it did not
// open). A directory line too long for a path fails the same way, naming the line. A
// mode line that names no mode is said on the console (2000 ms) and in WarningLine, and
// the run goes on with no mode set. Throws FatalIoError for a read error after the open.
std::int16_t ReadConfiguration(Session& s, vor::ScreenKit& kit, const DoorEnvironment& env);

// Reads DoorDirectory + "DOOR.SYS" into the caller items. On failure: the bell line,
// "Loading stopped! The DOOR.SYS file was not found and read!", a blank line, 2000 ms,
// the open's code, and FailureLine naming the path tried and why. Throws FatalIoError
// for a read error after the open.
std::int16_t ReadDropFile(Session& s, vor::ScreenKit& kit);

// Opens the log, reads its last record and sets NewRecordsFlag when that record's
// STARTDATE is later than LastLogonDate; closes the log again. Non-zero when the log
// could not be opened (its error box has been shown) or closed.
std::int16_t NewRecordsCheck(Session& s, DbLayer& db, vor::ScreenKit& kit);

// The start-up initialisation; non-zero when start-up failed.
std::int16_t StartupInitialisation(Session& s, DbLayer& db, vor::ScreenKit& kit,
                                   const DoorEnvironment& env);

// Saves the screen, opens the log, runs the main menu loop, closes the log and restores
// the screen. Returns false when the terminal went away meanwhile (the log is closed).
bool RunSession(Session& s, DbLayer& db, vor::ScreenKit& kit);

// "file: reason (error n)" for the log that could not be opened: the data file, else the
// memo file, whichever does not open on its own now; the reason is the system's text for
// a file-system failure (a missing folder named as such; a file the user may read but
// not write said so), the engine's for a malformed file.
std::string LogOpenFailureLine(const DbLayer& db);

// The whole program on a kit; returns the exit code.
int RunVorlan(Session& s, DbLayer& db, vor::ScreenKit& kit, const DoorEnvironment& env);

}  // namespace door
