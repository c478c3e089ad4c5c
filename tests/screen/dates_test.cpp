// Dates, times and their masks.
#include <gtest/gtest.h>

#include "screen/dates.h"

namespace vor {
namespace {

TEST(Dates, DayNumbersRoundTripThroughTheCalendar) {
  EXPECT_EQ(DayNumber(1900, 1, 1), 0);
  // 31 days of January and 28 of February.
  EXPECT_EQ(DayNumber(1900, 3, 1), 59);  // 1900 is no leap year
  // 91 years of 365 days make 33215, and the 22 leap days from 1904 to 1988 bring it to 33237.
  EXPECT_EQ(DayNumber(1991, 1, 1), 33237);
  EXPECT_EQ(DayNumber(2000, 2, 29) + 1, DayNumber(2000, 3, 1));
  // The values sit at edges: 59 is 1 March 1900, 365 is 1 January 1901, 36524 is 1 January 2000,
  // and the last is the end of the supported range.
  for (int32_t d : {0, 59, 365, 36524, 36525, 45000, DayNumber(9999, 12, 31)}) {
    int y, m, dd;
    ASSERT_TRUE(DayToDate(d, y, m, dd)) << d;
    EXPECT_EQ(DayNumber(y, m, dd), d);
  }
  int y, m, d;
  EXPECT_FALSE(DayToDate(-1, y, m, d));
  // The day after 31 December 9999 is refused, just as -1 is before the first day.
  EXPECT_FALSE(DayToDate(DayNumber(9999, 12, 31) + 1, y, m, d));
}

TEST(Dates, ParseDateTable) {
  struct Case {
    const char* mask;
    const char* text;
    // -1 means no date: a day the calendar lacks, a wrong length, a stray character, or a year
    // before 1900, which would lie before day 0.
    int32_t day;
  } cases[] = {
      {"mm/dd/yy", "01/01/90", DayNumber(1990, 1, 1)},
      {"mm/dd/yy", "12/31/99", DayNumber(1999, 12, 31)},
      {"mm/dd/yy", "01/15/24", DayNumber(2024, 1, 15)},  // below 80: 20yy
      {"mm/dd/yy", "12/31/79", DayNumber(2079, 12, 31)},
      {"mm/dd/yy", "01/01/80", DayNumber(1980, 1, 1)},   // 80 and above: 19yy
      {"mm/dd/yy", "02/29/00", DayNumber(2000, 2, 29)},  // 2000 has a 29 February
      {"mm/dd/yy", "02/29/01", -1},
      {"mm/dd/yy", "02/29/96", DayNumber(1996, 2, 29)},
      {"mm/dd/yy", " 1/ 5/90", DayNumber(1990, 1, 5)},   // leading blanks
      {"mm/dd/yy", "01-05-90", DayNumber(1990, 1, 5)},   // any separator
      {"mm/dd/yy", "01/05/90  ", DayNumber(1990, 1, 5)}, // trailing blanks
      {"mm/dd/yyyy", "03/04/2024", DayNumber(2024, 3, 4)},
      {"mm/dd/yy", "13/01/90", -1},
      {"mm/dd/yy", "00/10/90", -1},
      {"mm/dd/yy", "04/31/90", -1},
      {"mm/dd/yy", "1/5/90", -1},         // too short for the mask
      {"mm/dd/yy", "01/05/2024", -1},     // more than the mask holds
      {"mm/dd/yy", "0a/05/90", -1},
      {"mm/dd/yy", "1 /05/90", -1},       // blank after a digit
      {"mm/dd/yy", "  /  /  ", -1},
      {"mm/dd/yy", "", -1},
      {"mm/dd/yyyy", "01/01/1899", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDate(c.mask, c.text), c.day) << c.mask << " " << c.text;
}

TEST(Dates, FormatDateTable) {
  struct Case {
    // The case of the mask letters picks the padding: lower case fills with zeros, upper case with
    // blanks. Day -1 keeps the separators and blanks the digits.
    const char* mask;
    int32_t day;
    const char* text;
  } cases[] = {
      {"mm/dd/yy", DayNumber(1990, 1, 1), "01/01/90"},
      {"mm/dd/yy", DayNumber(2024, 12, 5), "12/05/24"},
      {"MM/DD/YY", DayNumber(1990, 1, 5), " 1/ 5/90"},
      {"mm/dd/yyyy", DayNumber(2024, 12, 5), "12/05/2024"},
      {"mm/dd/yy", -1, "  /  /  "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDate(c.mask, c.day), c.text) << c.text;
}

TEST(Times, ParseAndSplit) {
  struct Case {
    const char* mask;
    const char* text;
    // Seconds since midnight, or -1 when the text is no time; 23:59 gives 82800 + 3540 = 86340.
    int32_t t;
  } cases[] = {
      {"hh:mm", "00:00", 0},
      {"hh:mm", "23:59", 23 * 3600 + 59 * 60},
      {"hh:mm:ss", "12:34:56", 12 * 3600 + 34 * 60 + 56},
      {"hh:mm", " 9:05", 9 * 3600 + 5 * 60},
      {"hh:mm", "24:00", -1},
      {"hh:mm", "10:60", -1},
      {"hh:mm:ss", "10:00:60", -1},
      {"hh:mm", "ab:cd", -1},
      {"hh:mm", "", -1},
      {"hh:mm", "  :  ", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTime(c.mask, c.text), c.t) << c.text;

  EXPECT_EQ(TimeFromHMS(1, 2, 3), 3723);
  // Hour 25 becomes hour 1, which is 3600 seconds.
  EXPECT_EQ(TimeFromHMS(25, 0, 0), 3600);           // hours modulo 24
  // 82800 + 3540 + 120 = 86460, less the 86400 of a day leaves 60.
  EXPECT_EQ(TimeFromHMS(23, 59, 120), 60);          // the result modulo one day
  EXPECT_EQ(TimeFromHMS(-1, 0, 0), -1);
  int h, m, s;
  EXPECT_TRUE(TimeToHMS(3723, h, m, s));
  // Packs the three parts into one number to check them together: 1, 2 and 3 give 10000 + 200 + 3.
  EXPECT_EQ(h * 10000 + m * 100 + s, 10203);
  EXPECT_FALSE(TimeToHMS(-1, h, m, s));
  // The variables still held 1, 2 and 3, so a zero sum shows that the failed call cleared them.
  EXPECT_EQ(h + m + s, 0);
  EXPECT_EQ(TimeDifference(100, 40), 60);
  // The order of the two times does not matter, while an invalid time makes the result -1.
  EXPECT_EQ(TimeDifference(40, 100), 60);
  EXPECT_EQ(TimeDifference(-1, 100), -1);
}

TEST(Times, ClockShowsTwelveHoursWithoutAmPm) {
  struct Case {
    int32_t t;
    const char* clock;
    // The same seconds read as a length of time: 13 * 3600 shows as 13:00:00 here but as 01:00:00
    // on the clock, and 0 as 00:00:00 here but as 12:00:00 there.
    const char* duration;
  } cases[] = {
      {13 * 3600, "01:00:00", "13:00:00"},
      {0, "12:00:00", "00:00:00"},
      {12 * 3600 + 59 * 60 + 59, "12:59:59", "12:59:59"},
      {14 * 3600 + 5 * 60 + 9, "02:05:09", "14:05:09"},
      {30 * 60, "12:30:00", "00:30:00"},
      {23 * 3600 + 59 * 60 + 59, "11:59:59", "23:59:59"},
      {86400 + 60, "12:01:00", "00:01:00"},  // a day or more wraps
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatClockTime("hh:mm:ss", c.t), c.clock) << c.t;
    EXPECT_EQ(FormatDuration("hh:mm:ss", c.t), c.duration) << c.t;
  }
  EXPECT_EQ(FormatClockTime("hh:mm", 13 * 3600 + 5 * 60), "01:05");
  // Upper case HH pads the hour with a blank, as the date masks do.
  EXPECT_EQ(FormatClockTime("HH:mm", 13 * 3600 + 5 * 60), " 1:05");
  EXPECT_EQ(FormatDuration("hh:mm", -1), "  :  ");
}

TEST(Times, DateTimeDiffIsAbsolute) {
  struct Case {
    // Two moments as day number and seconds, then the expected distance as whole days and the
    // seconds left over.
    int32_t d1, s1, d2, s2, days, secs;
  } cases[] = {
      {100, 3600, 100, 7200, 0, 3600},
      {100, 7200, 100, 3600, 0, 3600},
      // Started 23:50, now 00:10 with the date not advanced: 23:40 apart.
      {100, 23 * 3600 + 50 * 60, 100, 10 * 60, 0, 23 * 3600 + 40 * 60},
      {100, 23 * 3600 + 50 * 60, 101, 10 * 60, 0, 20 * 60},
      {100, 0, 103, 5, 3, 5},
  };
  for (const auto& c : cases) {
    // With the date advanced, 23:50 to 00:10 is 86400 + 600 - 85800 = 1200 seconds. On the same
    // date the distance is 85800 - 600 = 85200, because the function does not guess that midnight
    // has passed.
    DateTimeSpan d = DateTimeDiff(c.d1, c.s1, c.d2, c.s2);
    EXPECT_EQ(d.days, c.days);
    EXPECT_EQ(d.seconds, c.secs);
  }
}

}  // namespace
}  // namespace vor
