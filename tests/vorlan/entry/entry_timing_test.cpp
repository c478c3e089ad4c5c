// The timing of a record: the date following the clock past midnight, the stop date and
// time, the elapsed time of a record and of a revision (wrapping only at 24 hours).
#include <gtest/gtest.h>

#include "vorlan/entry_timing.h"
#include "vorlan/timing_line.h"
#include "entry_fixture.h"

using namespace door;
using entrytest::EntryRig;

namespace {

// Milliseconds, the unit OpenMs and After work in: from 23:50, 20 * kMinute leads to 00:10 on the
// next day.
constexpr int64_t kMinute = 60 * 1000;
// Answers to the question that follows saving a handed-over record: after kR the log still holds
// one record, after kN it holds two.
constexpr uint16_t kR = 0x1372, kN = 0x316E;

}  // namespace

// The wall time is in milliseconds of day 40000, the program's clock in seconds of a day whose
// date is to be found. At 200 ms past midnight a clock at 86399 still reads 23:59:59, so the date
// must be 39999. A gap of ten seconds within one day, as in the last row, moves nothing.
TEST(EntryTiming, DateGoesWithTheProgramClockNearMidnight) {
  struct Case {
    int32_t WallMs;
    int32_t ClockSecs;
    int32_t DayOffset;
  } cases[] = {
      {200, 86399, -1},             // the program's clock still shows the day before
      {86399 * 1000 + 900, 0, +1},  // the program's clock is past midnight already
      {43200 * 1000, 43200, 0},
      {5 * 1000, 5, 0},
      {86000 * 1000, 85990, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.WallMs);
    EXPECT_EQ(DateForClockTime({40000, c.WallMs}, c.ClockSecs), 40000 + c.DayOffset);
  }
}

TEST(EntryTiming, ElapsedTimeOfARecord) {
  // The day number of the same date the rows give as text, so d + 1 as stop day is one midnight
  // after the start.
  const int32_t d = vor::ParseDate("mm/dd/yy", "01/01/91");
  struct Case {
    const char* StartDate;
    const char* StartTime;
    int32_t StopDay;
    int32_t StopSecs;
    const char* Expected;
  } cases[] = {
      {"01/01/91", "10:00", d, 10 * 3600 + 45 * 60 + 59, "00:45"},  // seconds are dropped
      {"01/01/91", "23:50", d + 1, 10 * 60, "00:20"},               // past midnight
      {"01/01/91", "01:00", d + 1, 2 * 3600, "01:00"},              // 25 hours wrap
      {"01/01/91", "12:00", d + 3, 12 * 3600, "00:00"},
      {"garbage", "23:00", d, 3600, "02:00"},     // no start date: within the day before
      {"01/01/91", "10:00", d, 9 * 3600, "01:00"},  // clock set back: the distance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.StartDate) + " " + c.StartTime);
    // The last two arguments are the day and second at which the screen opened, used when the
    // start time cannot be read. The check after the loop opens at 10:00:30 and stops at 11:00:00,
    // yet expects 01:00: seconds are cut from both ends before subtracting, otherwise it would be
    // 00:59.
    EXPECT_EQ(RecordElapsed(c.StartDate, c.StartTime, c.StopDay, c.StopSecs, d, 0), c.Expected);
  }
  // A start time that is not a time counts from when the screen opened.
  EXPECT_EQ(RecordElapsed("01/01/91", "xx:yy", d, 11 * 3600, d, 10 * 3600 + 30), "01:00");
}

// The time of this revision is added to the stored one: 23:50 plus 10:00 to 10:20 is 24:10, which
// wraps to 00:10.
TEST(EntryTiming, ElapsedTimeOfARevisionAddsToThePreviousOne) {
  const int32_t d = 40000;
  struct Case {
    const char* Previous;
    const char* EditStart;
    int32_t StopDay;
    int32_t StopSecs;
    const char* Expected;
  } cases[] = {
      {"23:50", "10:00", d, 10 * 3600 + 20 * 60, "00:10"},  // the sum wraps at 24 hours
      {"01:00", "23:55", d + 1, 5 * 60, "01:10"},          // a revision past midnight
      {"junk", "10:00", d, 10 * 3600 + 5 * 60, "00:05"},   // not a time counts as zero
      {"00:30", "10:00", d, 10 * 3600, "00:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Previous);
    EXPECT_EQ(RevisedElapsed(PreviousElapsed(c.Previous), d, c.EditStart, c.StopDay, c.StopSecs),
              c.Expected);
  }
}

TEST(EntryTiming, RecordOpenPastMidnightShowsAndStoresTheTrueTime) {
  EntryRig rig({.Hour = 23, .Minute = 50});
  const int32_t day = rig.Time->day;
  // Proves that the step below ran; without it, its screen checks could be skipped unnoticed.
  bool looked = false;
  // No keys here: the time passes first, and the next step reads the screen before it pushes the
  // key that saves.
  rig.After(20 * kMinute, {});
  rig.Then([&](vor::ScreenKit& k) {
    looked = true;
    EXPECT_EQ(rig.At(2, 10, 8), vor::FormatDate("mm/dd/yy", day));
    EXPECT_EQ(rig.At(2, 34, 8), vor::FormatDate("mm/dd/yy", day + 1));
    // The screen shows the stop time on a 12-hour clock; the record below stores the same moment
    // as 00:10.
    EXPECT_EQ(rig.At(2, 45, 5), "12:10");
    EXPECT_EQ(rig.At(2, 57, 5), "00:20");
    vor::PushKeys(k, {vor::KeyCtrlEnter});
  });
  rig.Run();
  ASSERT_TRUE(looked);
  const auto r = rig.Record(1);
  EXPECT_EQ(r[STARTDATE], vor::FormatDate("mm/dd/yy", day));
  EXPECT_EQ(r[STARTTIME], "23:50");
  EXPECT_EQ(r[STOPDATE], vor::FormatDate("mm/dd/yy", day + 1));
  EXPECT_EQ(r[STOPTIME], "00:10");
  EXPECT_EQ(r[ELAPSETIME], "00:20");
}

TEST(EntryTiming, ScreenOpenedAfterMidnightFromAnOlderMenuPassTakesTheNewDate) {
  EntryRig rig({.Hour = 0, .Minute = 5});
  // Only the date kept in the session is set back; the clock itself stands at 00:05 of the new
  // day, and the stored start date must follow the clock.
  rig.S.CurrentDate = rig.Time->day - 1;  // the menu pass was before midnight
  rig.Keys({vor::KeyCtrlEnter});
  rig.Run();
  EXPECT_EQ(rig.Record(1)[STARTDATE], vor::FormatDate("mm/dd/yy", rig.Time->day));
}

struct OpenTimeCase {
  const char* Name;
  int Hour, Minute;
  bool Revise;
  const char* PreviousElapsed;
  int64_t OpenMs;
  const char* Elapsed;
  int StopDayOffset;
};
// GoogleTest finds this by the argument's type and prints the case name in failures instead of raw
// bytes.
void PrintTo(const OpenTimeCase& c, std::ostream* os) { *os << c.Name; }

class EntryOpenTime : public ::testing::TestWithParam<OpenTimeCase> {};

TEST_P(EntryOpenTime, ElapsedTimeStored) {
  const OpenTimeCase& c = GetParam();
  // The longest case waits 25 hours without a key, so the idle limit is set well above that.
  EntryRig rig({.Hour = c.Hour, .Minute = c.Minute, .IdleLimitMs = 48LL * 3600 * 1000});
  const int32_t day = rig.Time->day;
  if (c.Revise) {
    // The old start of 08:00 must not count in a revision: opened at 10:00 for 20 minutes, 23:50
    // becomes 00:10, while counting from 08:00 would give 02:20.
    rig.Seed("revised", "", {{STARTTIME, "08:00"}, {ELAPSETIME, c.PreviousElapsed}});
    rig.HandOver(1);
  }
  rig.After(c.OpenMs, {vor::KeyCtrlEnter});
  if (c.Revise) rig.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {kR}); });
  rig.Run();
  ASSERT_EQ(rig.RecordCount(), 1u);
  const auto r = rig.Record(1);
  EXPECT_EQ(r[ELAPSETIME], c.Elapsed);
  EXPECT_EQ(r[STOPDATE], vor::FormatDate("mm/dd/yy", day + c.StopDayOffset));
}

// The names become part of the test names, so they must be unique and without spaces. In the
// 25-hour case the elapsed time wraps to 01:00 while the stop date still moves on one day.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryOpenTime,
    ::testing::Values(
        OpenTimeCase{"SameDay", 10, 0, false, "", 45 * kMinute, "00:45", 0},
        OpenTimeCase{"PastMidnight", 23, 50, false, "", 20 * kMinute, "00:20", 1},
        OpenTimeCase{"OpenFor25Hours", 10, 0, false, "", 25 * 60 * kMinute, "01:00", 1},
        OpenTimeCase{"RevisionSumWraps", 10, 0, true, "23:50", 20 * kMinute, "00:10", 0},
        OpenTimeCase{"RevisionPastMidnight", 23, 55, true, "01:00", 10 * kMinute, "01:10", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Saved as a new record, the elapsed time runs from the old start instead of being added up: 23:00
// to 00:10 is 01:10, although the screen was open for only 40 minutes.
TEST(EntryTiming, RevisionSavedAsNewRecordKeepsTheOldStartAcrossMidnight) {
  EntryRig rig({.Hour = 23, .Minute = 30});
  const int32_t day = rig.Time->day;
  rig.Seed("old", "", {{STARTDATE, vor::FormatDate("mm/dd/yy", day)}, {STARTTIME, "23:00"}});
  rig.HandOver(1);
  rig.After(40 * kMinute, {vor::KeyCtrlEnter});
  rig.Then([](vor::ScreenKit& k) { vor::PushKeys(k, {kN}); });
  rig.Run();
  ASSERT_EQ(rig.RecordCount(), 2u);
  const auto r = rig.Record(2);
  EXPECT_EQ(r[STARTDATE], vor::FormatDate("mm/dd/yy", day));
  EXPECT_EQ(r[STARTTIME], "23:00");
  EXPECT_EQ(r[STOPDATE], vor::FormatDate("mm/dd/yy", day + 1));
  EXPECT_EQ(r[ELAPSETIME], "01:10");
}
