// Dates and times of day.
//
// Day numbers count days from 1 January 1900 (day 0), Gregorian calendar; valid dates run
// from 1900-01-01 to 9999-12-31. Times of day are seconds since midnight, 0..86399.
// −1 means unset or invalid everywhere.
//
// Masks: in a date mask the letters m, d, y stand for digits of the month, day and year
// ("mm/dd/yy", "mm/dd/yyyy"), in a time mask h, m, s for hours, minutes, seconds
// ("hh:mm:ss", "hh:mm"). Lower-case letters are filled with zeros, upper-case letters
// with blanks ("MM/DD/YY" gives " 1/ 5/90"). Other mask characters stand for themselves.
// Two-digit years are read as 1980-2079: 19yy for yy of 80 and more, 20yy below 80 (so
// "03/15/24" is later than "12/31/99"); written, they keep their two digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen_kit.h"

namespace vor {

int32_t Today(const ScreenKit& kit);  // the clock's local date
int32_t DayNumber(int year, int month, int day);  // −1 when not a date
bool DayToDate(int32_t day, int& year, int& month, int& dayOfMonth);  // false for −1 etc.

// The text read by position along the mask; fields may have leading blanks; characters
// past the mask must be blanks. −1 when not a valid date.
int32_t ParseDate(std::string_view mask, std::string_view text);
// The date in the mask's form; an invalid day number gives the mask with blanks for digits.
std::string FormatDate(std::string_view mask, int32_t day);

// Hours 0-23, minutes and seconds 0-59 read along the mask; −1 when not a valid time.
int32_t ParseTime(std::string_view mask, std::string_view text);
// h * 3600 + m * 60 + s, hours taken modulo 24 and the result modulo one day; −1 when a
// value is negative.
int32_t TimeFromHMS(int h, int m, int s);
// Splits a time of day; an invalid time gives 0, 0, 0 and false.
bool TimeToHMS(int32_t t, int& h, int& m, int& s);
// |t1 − t2|; −1 when either is invalid.
int32_t TimeDifference(int32_t t1, int32_t t2);

// 12-hour form without an am/pm letter: 13:00:00 shows 01:00:00, 00:30:00 12:30:00.
std::string FormatClockTime(std::string_view mask, int32_t t);
// Hours 00-23 (a value of a day or more is taken modulo one day).
std::string FormatDuration(std::string_view mask, int32_t t);

struct DateTimeSpan { int32_t days = 0; int32_t seconds = 0; };
// Whole days and remaining seconds of the absolute difference of two (day, seconds) stamps.
DateTimeSpan DateTimeDiff(int32_t day1, int32_t secs1, int32_t day2, int32_t secs2);

}  // namespace vor
