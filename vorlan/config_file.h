// The configuration file "Vrn5s.CFG": 23 lines of text in code page 437, read once at
// start-up and never written.
//
//   line 1 LogTitle (35)          line 5 colour line (15)   line 7 DoorDirectory (path)
//   line 2 DataDirectory (path)   line 6 mode line (8)      lines 8-23 FieldLabels
//   lines 3-4 FieldDefaults (22, 12)
//
// ReadConfigLine is shared with the drop-file reader. A line ends at CR LF, at a lone
// carriage return or at a lone line feed (files written on Linux or with CR-only line
// ends); it is cut to 80 characters (the two directory lines to PATH_MAX), the rest of it
// consumed. Past the end of the buffer every line reads as empty, so a short file gives
// empty items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

struct Session;

// Whole-file buffer with a read position (0-based here).
struct LineReader {
  std::string_view Buffer;
  std::size_t Pos = 0;
};

inline constexpr std::size_t kMaxLineLength = 80;

// Returns the next line, without its end bytes, at most maxLength characters.
std::string ReadConfigLine(LineReader& reader, std::size_t maxLength = kMaxLineLength);

// The four attributes of a colour line: groups at columns 1-3, 5-7, 9-11 and 13-15,
// decimal integers with blanks allowed around them, low byte taken. A group that is not
// a number (or missing) keeps the default attribute of its place.
struct ConfiguredColours {
  std::uint8_t HeaderAttr = 112;
  std::uint8_t NormalAttr = 7;
  std::uint8_t HighlightAttr = 15;
  std::uint8_t AlertAttr = 15;
};
ConfiguredColours ParseColourLine(std::string_view line);

// Mode letters M C N D O; only the combinations of the mode table select flags.
struct ModeFlags {
  bool MonoColours = false;
  bool FileColours = false;
  bool SharedMode = false;
  bool DoorMode = false;
  bool OwnerOverride = false;
  bool operator==(const ModeFlags&) const = default;
};
// The line is cut to 8 characters, upper-cased and looked up as a substring of the mode
// table; its first position there selects the flags, any other position none.
ModeFlags ParseModeLine(std::string_view line);

// A mode line that is not empty (nor all blanks) and selects no mode.
bool ModeLineUnknown(std::string_view line);

// What ApplyConfiguration found wrong, for start-up to say.
struct ConfigProblems {
  // 2 or 7: that directory line leaves no room for the file name within PATH_MAX (line 7
  // only counts in door mode, where it is used); 0 for none.
  int TooLongLine = 0;
  // The mode line (cut to 8) when it is not empty and selects no mode; "" otherwise.
  std::string UnknownMode;
};

// Stores the 23 lines of a whole configuration file into the session: the texts cut to
// their lengths, the configured colours and the mode flags.
ConfigProblems ApplyConfiguration(Session& session, std::string_view fileBytes);

}  // namespace door
