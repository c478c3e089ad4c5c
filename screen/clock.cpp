// System and fake clocks.
#include "screen/clock.h"

#include <ctime>

#include "screen/dates.h"

namespace vor {

// Real readings come from the system at each call, fake ones from a shared FakeTime that sleeping
// moves forward.
Clock MakeSystemClock() {
  Clock c;
  c.now = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    ClockReading r;
    r.day = DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A leap second (tm_sec 60) is held at the last millisecond of the minute.
    int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
    r.msOfDay = ((local.tm_hour * 60 + local.tm_min) * 60 + sec) * 1000 + int(ts.tv_nsec / 1000000);
    return r;
  };
  c.monotonicMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  };
  c.sleepMs = [](int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the unslept time in ts, so the loop sleeps just the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
  };
  return c;
}

void FakeTime::Advance(int64_t ms) {
  if (ms <= 0) return;
  monotonic += ms;
  msOfDay += ms;
  // Carry whole days before the remainder drops them: 86400500 ms adds one day and leaves 500.
  day += int32_t(msOfDay / 86400000);
  msOfDay %= 86400000;
}

// The closures share ownership of time, so changes made through the caller's pointer show at the
// next reading.
Clock MakeFakeClock(std::shared_ptr<FakeTime> time) {
  Clock c;
  c.now = [time] { return ClockReading{time->day, int32_t(time->msOfDay)}; };
  c.monotonicMs = [time] { return time->monotonic; };
  c.sleepMs = [time](int ms) { time->Advance(ms); };
  return c;
}

}  // namespace vor
