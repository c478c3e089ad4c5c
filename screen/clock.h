// The clock seam: local date and time of day, a monotonic count for timeouts, and sleep.
//
// Day numbers count days from 1 January 1900 (day 0); see screen/dates.h. The program's
// own clock (tick counter, timing line) is built on `now`; waits and delays on
// `monotonicMs` and `sleepMs`. Tests use a FakeTime, where sleeping only advances the
// count and takes no real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vor {

struct ClockReading {
  int32_t day = 0;        // day number of the local date
  int32_t msOfDay = 0;    // milliseconds since local midnight, 0..86399999
};

struct Clock {
  std::function<ClockReading()> now;
  std::function<int64_t()> monotonicMs;    // never goes back
  std::function<void(int ms)> sleepMs;     // plain sleep (waits that watch the terminal are the back end's)
};

// The system clock (local time zone, CLOCK_MONOTONIC, nanosleep).
Clock MakeSystemClock();

// Settable time for tests. Advancing past midnight moves to the next day.
struct FakeTime {
  int32_t day = 33237;          // 1 January 1991
  int64_t msOfDay = 12 * 3600 * 1000;
  int64_t monotonic = 0;        // total ms advanced since creation
  void Set(int32_t newDay, int64_t newMsOfDay) { day = newDay; msOfDay = newMsOfDay; }
  void SetTime(int h, int m, int s, int ms = 0) { msOfDay = ((h * 60 + m) * 60 + s) * 1000LL + ms; }
  void Advance(int64_t ms);
};

// A clock reading and advancing the shared FakeTime.
Clock MakeFakeClock(std::shared_ptr<FakeTime> time);

}  // namespace vor
