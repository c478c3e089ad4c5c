// The program's timer tick count: ticks since midnight at the PC timer's rate,
// 1193180 / 65536 (about 18.2065) a second, 1573040 a day. SyncTickCounter sets it from
// the time of day; from then on it advances with the monotonic clock and wraps at
// midnight. The clock on screen is derived from it with integer arithmetic only, so a
// time just set can show the second before (12:00:00.00 gives 786519 ticks, 11:59:59).
#pragma once

#include <cstdint>

namespace door {

inline constexpr std::int32_t kTicksPerDay = 1573040;

struct ClockTime {
  std::uint8_t Hours = 0;
  std::uint8_t Minutes = 0;
  std::uint8_t Seconds = 0;
};

// hours * 65543.3333 + minutes * 1092.3889 + seconds * 18.2065 + hundredths * 0.182065,
// summed in that order in floating point and truncated.
std::int32_t TicksFromTimeOfDay(int hours, int minutes, int seconds, int hundredths);

// Hours, minutes and seconds that a tick count stands for (hundredths dropped).
ClockTime ClockFromTicks(std::int32_t ticks);

// The tick count elapsedMillis after it was base.
std::int32_t AdvanceTicks(std::int32_t base, std::int64_t elapsedMillis);

// Milliseconds from elapsedMillis until the clock shown from AdvanceTicks(base, ...)
// moves to its next second (at least 1).
std::int64_t MillisToNextClockSecond(std::int32_t base, std::int64_t elapsedMillis);

}  // namespace door
