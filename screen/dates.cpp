// Dates (day numbers from 1 January 1900) and times of day (seconds since midnight).
#include "screen/dates.h"

#include <cctype>
#include <cstdlib>

namespace vor {
namespace {

// Days from 1970-01-01 of a Gregorian date (the usual era-based formula).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

const int64_t kDay0 = DaysFromCivil(1900, 1, 1);
const int64_t kLastDay = DaysFromCivil(9999, 12, 31) - DaysFromCivil(1900, 1, 1);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The digits of one mask letter group read from text; -1 when absent or broken.
struct Field {
  int value = 0;
  int digits = 0;
  bool bad = false;
};

// Reads text along mask: letters in `letters` (lower case) collect digits into fields
// indexed by their position in `letters`. Returns false on any misfit.
bool ReadAlongMask(std::string_view mask, std::string_view text, std::string_view letters,
                   Field* fields) {
  if (text.size() < mask.size()) return false;
  for (size_t k = mask.size(); k < text.size(); ++k)
    if (text[k] != ' ') return false;
  for (size_t i = 0; i < mask.size(); ++i) {
    char lower = char(std::tolower(uint8_t(mask[i])));
    size_t f = letters.find(lower);
    char c = text[i];
    if (f == std::string_view::npos) {
      if (c >= '0' && c <= '9') return false;  // a digit where a separator belongs
      continue;
    }
    Field& field = fields[f];
    if (c == ' ') {
      if (field.digits > 0) return false;  // only leading blanks
      continue;
    }
    if (c < '0' || c > '9') return false;
    field.value = field.value * 10 + (c - '0');
    ++field.digits;
  }
  return true;
}

// Writes value into each run of the mask letter `letter`: lower case zero-filled, upper
// case blank-filled; blank when value < 0.
void FillMask(std::string& out, char letter, int value) {
  size_t i = 0;
  while (i < out.size()) {
    if (std::tolower(uint8_t(out[i])) != letter) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < out.size() && out[j] == out[i]) ++j;
    bool zeroFill = std::islower(uint8_t(out[i]));
    size_t width = j - i;
    std::string digits = value < 0 ? std::string() : std::to_string(value);
    if (digits.size() > width) digits = digits.substr(digits.size() - width);
    std::string field(width - digits.size(), value >= 0 && zeroFill ? '0' : ' ');
    field += digits;
    out.replace(i, width, field);
    i = j;
  }
}

std::string FormatTime(std::string_view mask, int32_t t, bool twelveHour) {
  std::string out(mask);
  int h = -1, m = -1, s = -1;
  if (t >= 0) {
    t %= 86400;
    h = t / 3600;
    m = t / 60 % 60;
    s = t % 60;
    if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
  }
  FillMask(out, 'h', h);
  FillMask(out, 'm', m);
  FillMask(out, 's', s);
  return out;
}

}  // namespace

int32_t Today(const ScreenKit& kit) { return kit.clock.now ? kit.clock.now().day : -1; }

int32_t DayNumber(int year, int month, int day) {
  if (year < 1900 || year > 9999 || month < 1 || month > 12) return -1;
  if (day < 1 || day > DaysInMonth(year, month)) return -1;
  return int32_t(DaysFromCivil(year, month, day) - kDay0);
}

bool DayToDate(int32_t dayNumber, int& year, int& month, int& dayOfMonth) {
  if (dayNumber < 0 || dayNumber > kLastDay) return false;
  int64_t z = dayNumber + kDay0 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  dayOfMonth = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(yoe + era * 400 + (month <= 2));
  return true;
}

int32_t ParseDate(std::string_view mask, std::string_view text) {
  Field f[3];  // month, day, year
  if (!ReadAlongMask(mask, text, "mdy", f)) return -1;
  for (auto& x : f)
    if (x.digits == 0) return -1;
  int year = f[2].value;
  // Two digits: 80-99 are this log's first years, 00-79 the years since 2000, so dates
  // of both centuries compare in their true order.
  if (f[2].digits <= 2) year += year < 80 ? 2000 : 1900;
  return DayNumber(year, f[0].value, f[1].value);
}

std::string FormatDate(std::string_view mask, int32_t day) {
  std::string out(mask);
  int y, m, d;
  bool ok = DayToDate(day, y, m, d);
  size_t yLetters = 0;
  for (char c : mask) yLetters += std::tolower(uint8_t(c)) == 'y';
  FillMask(out, 'm', ok ? m : -1);
  FillMask(out, 'd', ok ? d : -1);
  FillMask(out, 'y', ok ? (yLetters <= 2 ? y % 100 : y) : -1);
  return out;
}

int32_t ParseTime(std::string_view mask, std::string_view text) {
  Field f[3];  // hours, minutes, seconds
  if (!ReadAlongMask(mask, text, "hms", f)) return -1;
  bool any = false;
  for (size_t i = 0; i < 3; ++i) {
    bool inMask = false;
    for (char c : mask) inMask |= std::tolower(uint8_t(c)) == "hms"[i];
    if (inMask && f[i].digits == 0) return -1;
    any |= f[i].digits > 0;
  }
  if (!any || f[0].value > 23 || f[1].value > 59 || f[2].value > 59) return -1;
  return f[0].value * 3600 + f[1].value * 60 + f[2].value;
}

int32_t TimeFromHMS(int h, int m, int s) {
  if (h < 0 || m < 0 || s < 0) return -1;
  int64_t t = int64_t(h % 24) * 3600 + int64_t(m) * 60 + s;
  return int32_t(t % 86400);
}

bool TimeToHMS(int32_t t, int& h, int& m, int& s) {
  if (t < 0) {
    h = m = s = 0;
    return false;
  }
  t %= 86400;
  h = t / 3600;
  m = t / 60 % 60;
  s = t % 60;
  return true;
}

int32_t TimeDifference(int32_t t1, int32_t t2) {
  if (t1 < 0 || t2 < 0) return -1;
  return std::abs(t1 - t2);
}

std::string FormatClockTime(std::string_view mask, int32_t t) { return FormatTime(mask, t, true); }

std::string FormatDuration(std::string_view mask, int32_t t) { return FormatTime(mask, t, false); }

DateTimeSpan DateTimeDiff(int32_t day1, int32_t secs1, int32_t day2, int32_t secs2) {
  int64_t a = int64_t(day1) * 86400 + secs1;
  int64_t b = int64_t(day2) * 86400 + secs2;
  int64_t d = a > b ? a - b : b - a;
  return DateTimeSpan{int32_t(d / 86400), int32_t(d % 86400)};
}

}  // namespace vor
