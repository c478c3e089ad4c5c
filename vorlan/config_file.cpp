#include "vorlan/config_file.h"

#include <climits>
#include <optional>

#include "vorlan/session.h"

namespace door {

std::string ReadConfigLine(LineReader& reader, std::size_t maxLength) {
  std::string line;
  const std::string_view buf = reader.Buffer;
  while (reader.Pos < buf.size()) {
    const char c = buf[reader.Pos++];
    if (c == '\r') {
      // A carriage return ends the line, together with the line feed after it; any other
      // byte after it (files with CR-only line ends) starts the next line.
      if (reader.Pos < buf.size() && buf[reader.Pos] == '\n') ++reader.Pos;
      return line;
    }
    if (c == '\n') return line;  // a line feed standing alone (a CR LF never gets here)
    if (line.size() < maxLength) line.push_back(c);
  }
  return line;
}

namespace {

std::string Cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

// Decimal integer with blanks allowed before and after; nullopt when it is not one.
std::optional<long> ParseGroup(std::string_view text) {
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  if (i == end) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    if (++i == end) return std::nullopt;
  }
  long value = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > 0xFFFFFF) value &= 0xFFFF;  // only the low byte matters; keep it small
  }
  return negative ? -value : value;
}

}  // namespace

ConfiguredColours ParseColourLine(std::string_view line) {
  ConfiguredColours colours;
  std::uint8_t* slots[4] = {&colours.HeaderAttr, &colours.NormalAttr, &colours.HighlightAttr,
                            &colours.AlertAttr};
  for (int g = 0; g < 4; ++g) {
    const std::size_t start = static_cast<std::size_t>(g) * 4;
    if (start >= line.size()) break;
    if (auto v = ParseGroup(line.substr(start, 3)))
      *slots[g] = static_cast<std::uint8_t>(static_cast<unsigned long>(*v) & 0xFF);
  }
  return colours;
}

ModeFlags ParseModeLine(std::string_view line) {
  static constexpr std::string_view kModeTable =
      "M C N D O MN CN MD CD ND MO CO NO MND CND MNO CNO";
  ModeFlags flags;
  std::string text(line.substr(0, kModeLineLength));
  if (text.empty()) return flags;
  // Only ASCII letters can match the table, so folding the code page 437 letters as well
  // would not change the outcome.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::size_t at = kModeTable.find(text);
  if (at == std::string_view::npos) return flags;
  switch (at + 1) {  // positions count from 1
    case 1: flags.MonoColours = true; break;
    case 3: flags.FileColours = true; break;
    case 5: flags.SharedMode = true; break;
    case 7: flags.DoorMode = true; break;
    case 9: flags.OwnerOverride = true; break;
    case 11: flags.MonoColours = flags.SharedMode = true; break;
    case 14: flags.FileColours = flags.SharedMode = true; break;
    case 17: flags.MonoColours = flags.DoorMode = true; break;
    case 20: flags.FileColours = flags.DoorMode = true; break;
    case 23: flags.SharedMode = flags.DoorMode = true; break;
    case 26: flags.MonoColours = flags.OwnerOverride = true; break;
    case 29: flags.FileColours = flags.OwnerOverride = true; break;
    case 32: flags.SharedMode = flags.OwnerOverride = true; break;
    case 35: flags.MonoColours = flags.SharedMode = flags.DoorMode = true; break;
    case 39: flags.FileColours = flags.SharedMode = flags.DoorMode = true; break;
    case 43: flags.MonoColours = flags.SharedMode = flags.OwnerOverride = true; break;
    case 47: flags.FileColours = flags.SharedMode = flags.OwnerOverride = true; break;
    default: break;  // the text starts inside or between two entries
  }
  return flags;
}

bool ModeLineUnknown(std::string_view line) {
  const std::string_view text = line.substr(0, kModeLineLength);
  return text.find_first_not_of(' ') != std::string_view::npos &&
         ParseModeLine(text) == ModeFlags{};
}

namespace {

// Whether a directory line leaves room for the file name after it within PATH_MAX (the
// longest path the system takes, its closing zero byte included).
bool FitsAPath(std::string_view directory, std::string_view fileName) {
  return directory.size() + fileName.size() < static_cast<std::size_t>(PATH_MAX);
}

}  // namespace

ConfigProblems ApplyConfiguration(Session& s, std::string_view fileBytes) {
  ConfigProblems problems;
  LineReader reader{fileBytes, 0};
  s.LogTitle = Cut(ReadConfigLine(reader), kLogTitleLength);
  s.DataDirectory = ReadConfigLine(reader, kDataDirectoryLength);
  if (!FitsAPath(s.DataDirectory, "Vrn5.DBF")) problems.TooLongLine = 2;
  s.FieldDefaults[0] = Cut(ReadConfigLine(reader), LogEntry::Capacity(FN01));
  s.FieldDefaults[1] = Cut(ReadConfigLine(reader), LogEntry::Capacity(FN02));
  const ConfiguredColours colours =
      ParseColourLine(Cut(ReadConfigLine(reader), kColourLineLength));
  s.ConfigHeaderAttr = colours.HeaderAttr;
  s.ConfigNormalAttr = colours.NormalAttr;
  s.ConfigHighlightAttr = colours.HighlightAttr;
  s.ConfigAlertAttr = colours.AlertAttr;
  const std::string modeLine = Cut(ReadConfigLine(reader), kModeLineLength);
  if (ModeLineUnknown(modeLine)) problems.UnknownMode = modeLine;
  const ModeFlags modes = ParseModeLine(modeLine);
  s.MonoColours = modes.MonoColours;
  s.FileColours = modes.FileColours;
  s.SharedMode = modes.SharedMode;
  s.DoorMode = modes.DoorMode;
  s.OwnerOverride = modes.OwnerOverride;
  s.DoorDirectory = ReadConfigLine(reader, kDoorDirectoryLength);
  if (s.DoorMode && !FitsAPath(s.DoorDirectory, "DOOR.SYS") && problems.TooLongLine == 0)
    problems.TooLongLine = 7;
  for (int i = 0; i < kFieldLabelCount; ++i)
    s.FieldLabels[i] = Cut(ReadConfigLine(reader), kFieldLabelLengths[i]);
  return problems;
}

}  // namespace door
