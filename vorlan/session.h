// Session: the program-wide state of one vorlan run that is not the database layer's
// (see db_layer.h) nor the screen's (ScreenKit). One instance lives in main(); every
// screen takes it by reference, and tests build their own.
//
// Values after construction are the start-up values: all flags clear except
// BrowseFromStart, every timing value -1, every text empty, the default attributes.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "db/log_entry.h"
#include "screen/screen_kit.h"

namespace door {

inline constexpr int kFieldLabelCount = 16;
// Longest label the configuration may give for FN01..FN16.
inline constexpr std::array<std::size_t, kFieldLabelCount> kFieldLabelLengths = {
    13, 14, 4, 13, 15, 6, 12, 5, 10, 8, 10, 10, 11, 13, 9, 10};

inline constexpr std::size_t kLogTitleLength = 35;
// The data and door directories take any path the system takes: they are read up to
// PATH_MAX characters, and a line that leaves no room for the file name after it is
// refused at start-up.
inline constexpr std::size_t kDataDirectoryLength = PATH_MAX;
inline constexpr std::size_t kDoorDirectoryLength = PATH_MAX;
inline constexpr std::size_t kColourLineLength = 15;
inline constexpr std::size_t kModeLineLength = 8;
inline constexpr std::size_t kCallerItemLength = 40;
inline constexpr std::size_t kCallerLastDateLength = 8;
inline constexpr std::size_t kUserKeyLength = 40;
inline constexpr std::size_t kUserNameLength = 7;

struct Session {
  // Operating modes, from the mode line of the configuration.
  bool DoorMode = false;
  bool SharedMode = false;
  bool OwnerOverride = false;
  bool MonoColours = false;
  bool FileColours = false;

  // Screen state.
  bool MainMenuActive = false;
  bool RecordOpen = false;
  bool BrowseMode = false;
  bool SearchMode = false;
  bool EditRequested = false;
  bool ReviseMode = false;
  bool HelpShowing = false;
  bool NewRecordsFlag = false;
  bool BrowseFromStart = true;  // the first browse of a run starts at record 1
  // Where the previous browse of this run ended; the next one starts there.
  std::int32_t LastBrowsedRecord = 0;
  // The entry chosen in the previous search list of this run (from 1; 0 for none).
  int LastSearchChoice = 0;

  // Configuration texts.
  std::string LogTitle;
  std::string DataDirectory;
  std::array<std::string, 2> FieldDefaults;  // presets of FN01 and FN02
  std::string DoorDirectory;
  std::array<std::string, kFieldLabelCount> FieldLabels;
  // The four attributes of the colour line; SelectColours decides whether they are used.
  std::uint8_t ConfigHeaderAttr = 112;
  std::uint8_t ConfigNormalAttr = 7;
  std::uint8_t ConfigHighlightAttr = 15;
  std::uint8_t ConfigAlertAttr = 15;

  // Whether the terminal shows colours (set at start-up from the terminal; a door line
  // does). Without M or C in the mode line, SelectColours uses the colour line only then.
  bool ColourScreen = true;

  // Attributes in use, set by SelectColours.
  std::uint8_t NormalAttr = 7;
  std::uint8_t HighlightAttr = 15;
  std::uint8_t HeaderAttr = 112;
  std::uint8_t AlertAttr = 15;
  std::array<std::uint8_t, 2> MenuBarAttrs = {7, 15};  // (normal, highlight)
  // Item text, frame, header, highlighted item, alternate style normal and highlight.
  std::array<std::uint8_t, 6> PickColours = {7, 7, 7, 112, 7, 15};

  // The caller, from the drop file (door mode only).
  std::string CallerName;
  std::string CallerLocation;
  std::string CallerHomePhone;
  std::string CallerDataPhone;
  std::string CallerPassword;
  std::string CallerLastDate;   // "mm/dd/yy"; longer forms are read as this one
  std::int32_t LastLogonDate = -1;

  // Identity. UserKey is a credential: it lives only here and is compared, never
  // shown nor stored. New records carry UserKeyDigest in FN17 (see user_key.h),
  // which is empty when UserKey is.
  std::string UserKey;
  std::string UserKeyDigest;
  std::string UserName;  // preset of FN03: caller name or NETNAME, 7 characters
  std::string UserKeyVariable = "VRKEY";
  std::string UserNameVariable = "NETNAME";

  // Timing: day numbers and seconds since midnight, -1 for unset.
  std::int32_t StartDate = -1;
  std::int32_t StartTime = -1;
  std::int32_t CurrentDate = -1;
  std::int32_t CurrentTime = -1;

  // The program's timer tick count (18.2065 per second since midnight): the value set by
  // SyncTickCounter and the clock reading it was set at.
  std::int32_t TickBase = 0;
  std::int64_t TickSyncMillis = 0;

  // The console as it was before the log screen: rows 1-24 (80 x 24 character and
  // attribute pairs), the cursor and TextAttr, put back when the session ends.
  std::vector<std::uint8_t> SavedScreen = std::vector<std::uint8_t>(80 * 24 * 2);
  vor::CursorState SavedCursor;
  std::uint8_t SavedTextAttr = 7;
  // One line for standard error once the terminal is restored ("" for none): which log
  // file failed and why, when the run ends after a failure of the log.
  std::string FailureLine;
  // One more line for standard error, before FailureLine ("" for none): what start-up
  // noticed in the configuration and went on with (a mode line that names no mode).
  std::string WarningLine;

  // The record the screens show and edit.
  LogEntry WorkingEntry;
  bool YesNoFlag = false;  // FN16 of WorkingEntry as a flag: true for "T"
};

}  // namespace door
