/*
 * Reads a drop file strictly by line position and copies the caller's items into the session.
 * ApplyDropFile passes the date line through NormaliseLastDate; FormDoorUserKey works apart from
 * it, on the name and password it is given.
 */
#include "vorlan/drop_file.h"

#include "vorlan/config_file.h"
#include "vorlan/session.h"

namespace door {

namespace {

std::string Cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

bool AllDigits(std::string_view t) {
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return !t.empty();
}

}  // namespace

std::string NormaliseLastDate(std::string_view line) {
  // Trailing blanks, which some systems leave on the line, are no part of the date.
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
  // mm?dd?yy or mm?dd?yyyy, the two separators alike, each '/' or '-'.
  if ((line.size() == 8 || line.size() == 10) && (line[2] == '/' || line[2] == '-') &&
      line[5] == line[2] && AllDigits(line.substr(0, 2)) && AllDigits(line.substr(3, 2)) &&
      AllDigits(line.substr(6))) {
    std::string out;
    out.append(line.substr(0, 2)).push_back('/');
    out.append(line.substr(3, 2)).push_back('/');
    // The last two characters are the year in both lengths: "03-07-1998" becomes "03/07/98".
    out.append(line.substr(line.size() - 2));
    return out;
  }
  // One-digit months or days miss the pattern, so "3/07/1998" comes out as "3/07/199".
  return std::string(line.substr(0, kCallerLastDateLength));
}

void ApplyDropFile(Session& s, std::string_view fileBytes) {
  LineReader reader{fileBytes, 0};
  // Lines can only be skipped by reading them, so the order and number of these calls decide which
  // item gets which line.
  for (int line = 1; line <= 9; ++line) ReadConfigLine(reader);
  s.CallerName = Cut(ReadConfigLine(reader), kCallerItemLength);
  s.CallerLocation = Cut(ReadConfigLine(reader), kCallerItemLength);
  s.CallerHomePhone = Cut(ReadConfigLine(reader), kCallerItemLength);
  s.CallerDataPhone = Cut(ReadConfigLine(reader), kCallerItemLength);
  s.CallerPassword = Cut(ReadConfigLine(reader), kCallerItemLength);
  ReadConfigLine(reader);
  ReadConfigLine(reader);
  s.CallerLastDate = NormaliseLastDate(ReadConfigLine(reader));
}

std::string FormDoorUserKey(std::string_view callerName, std::string_view callerPassword) {
  std::string key(callerName);
  key.push_back(' ');
  key.append(callerPassword);
  return Cut(std::move(key), kUserKeyLength);
}

}  // namespace door
