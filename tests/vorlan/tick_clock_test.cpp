// Tick arithmetic of the clock.
#include <gtest/gtest.h>

#include "vorlan/tick_clock.h"

using namespace door;

TEST(TickClock, TicksFromTimeOfDay) {
  struct Case {
    int h, m, s, hund;
    int32_t ticks;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {12, 0, 0, 0, 786519},        // 786519.9996 truncated
      {23, 59, 59, 99, 1573039},    // the last tick before midnight
      {0, 0, 1, 0, 18},
      {0, 1, 0, 0, 1092},
      {1, 0, 0, 0, 65543},
  };
  for (auto& c : cases)
    EXPECT_EQ(TicksFromTimeOfDay(c.h, c.m, c.s, c.hund), c.ticks)
        << c.h << ':' << c.m << ':' << c.s << '.' << c.hund;
}

TEST(TickClock, ClockFromTicks) {
  struct Case {
    int32_t ticks;
    int h, m, s;
  } cases[] = {
      {0, 0, 0, 0},
      {786519, 11, 59, 59},   // a whole second just set shows the one before
      {786520, 11, 59, 59},
      {786521, 12, 0, 0},
      {1573039, 23, 59, 59},
      {18, 0, 0, 0},          // 18 ticks are 0.9887 s
      {19, 0, 0, 1},
  };
  for (auto& c : cases) {
    const ClockTime t = ClockFromTicks(c.ticks);
    EXPECT_EQ(t.Hours, c.h) << c.ticks;
    EXPECT_EQ(t.Minutes, c.m) << c.ticks;
    EXPECT_EQ(t.Seconds, c.s) << c.ticks;
  }
}

// Cutting to whole ticks loses up to one tick, about 55 ms, so the way back may land just before
// the second that was set. More than one second off would be an error.
TEST(TickClock, SyncedWholeSecondsShowTheSecondOrTheOneBefore) {
  for (int h = 0; h < 24; ++h)
    for (int m = 0; m < 60; m += 7)
      for (int s = 0; s < 60; s += 13) {
        const ClockTime t = ClockFromTicks(TicksFromTimeOfDay(h, m, s, 0));
        const int shown = t.Hours * 3600 + t.Minutes * 60 + t.Seconds;
        const int want = h * 3600 + m * 60 + s;
        EXPECT_TRUE(shown == want || shown == want - 1) << h << ':' << m << ':' << s;
      }
}

TEST(TickClock, AdvanceWrapsAtMidnight) {
  EXPECT_EQ(AdvanceTicks(0, 1000), 18);            // 18.2065 ticks a second
  EXPECT_EQ(AdvanceTicks(0, 3600 * 1000), 65543);
  // 1573039 + 18 = 1573057, less the 1573040 ticks of a day, leaves 17.
  EXPECT_EQ(AdvanceTicks(kTicksPerDay - 1, 1000), 17);
  EXPECT_EQ(AdvanceTicks(100, -5000), 100);        // a clock going back holds the count
}

TEST(TickClock, NextSecondIsExactlyWhereTheShownSecondChanges) {
  auto shown = [](int32_t base, int64_t ms) {
    const ClockTime t = ClockFromTicks(AdvanceTicks(base, ms));
    return t.Hours * 3600 + t.Minutes * 60 + t.Seconds;
  };
  // A base 40 ticks before midnight is reached after about 2.2 s, so the 5 s walked through here
  // cross the wrap as well.
  for (int32_t base : {0, 786519, kTicksPerDay - 40, 12345})
    for (int64_t ms = 0; ms < 5000; ms += 37) {
      const int64_t wait = MillisToNextClockSecond(base, ms);
      // At least 1, so that the moment just before the change, ms + wait - 1, is not earlier than
      // ms. A shown second lasts at most 19 ticks, about 1044 ms, which the upper bound leaves
      // room for.
      ASSERT_GE(wait, 1);
      ASSERT_LE(wait, 1100) << base << ' ' << ms;
      EXPECT_EQ(shown(base, ms + wait - 1), shown(base, ms)) << base << ' ' << ms;
      EXPECT_NE(shown(base, ms + wait), shown(base, ms)) << base << ' ' << ms;
    }
}
