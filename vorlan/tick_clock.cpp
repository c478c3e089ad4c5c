#include "vorlan/tick_clock.h"

namespace door {

namespace {
// 1193180 Hz timer input, one tick per 65536 counts: ticks = ms * 1193180 / 65536000.
constexpr std::int64_t kTimerHz = 1193180;
constexpr std::int64_t kCountsPerTickMs = 65536000;

std::int64_t SecondsShown(std::int64_t ticks) {
  // Hundredths of a second as a 16.16 fixed-point quotient of 5t / 59659.
  const std::int64_t five_t = 5 * ticks;
  const std::int64_t hundredths =
      (five_t / 59659) * 65536 + ((five_t % 59659) * 65536) / 59659;
  return hundredths / 100;
}
}  // namespace

std::int32_t TicksFromTimeOfDay(int hours, int minutes, int seconds, int hundredths) {
  double ticks = hours * 65543.3333 + minutes * 1092.3889;
  ticks += seconds * 18.2065;
  ticks += hundredths * 0.182065;
  return static_cast<std::int32_t>(ticks);
}

ClockTime ClockFromTicks(std::int32_t ticks) {
  const std::int64_t s = SecondsShown(ticks < 0 ? 0 : ticks);
  ClockTime c;
  c.Hours = static_cast<std::uint8_t>(s / 3600);
  c.Minutes = static_cast<std::uint8_t>((s / 60) % 60);
  c.Seconds = static_cast<std::uint8_t>(s % 60);
  return c;
}

std::int32_t AdvanceTicks(std::int32_t base, std::int64_t elapsedMillis) {
  if (elapsedMillis < 0) elapsedMillis = 0;  // a clock stepping back holds the count
  const std::int64_t t = base + elapsedMillis * kTimerHz / kCountsPerTickMs;
  return static_cast<std::int32_t>(t % kTicksPerDay);
}

std::int64_t MillisToNextClockSecond(std::int32_t base, std::int64_t elapsedMillis) {
  if (elapsedMillis < 0) elapsedMillis = 0;
  const std::int64_t advanced = elapsedMillis * kTimerHz / kCountsPerTickMs;
  const std::int64_t now = (base + advanced) % kTicksPerDay;
  const std::int64_t shown = SecondsShown(now);
  // First tick count whose shown second is past the current one: the least t with
  // 5 t 65536 / 59659 >= (shown + 1) * 100. After the last second of the day: midnight.
  std::int64_t next = ((shown + 1) * 100 * 59659 + 5 * 65536 - 1) / (5 * 65536);
  if (next > kTicksPerDay) next = kTicksPerDay;
  while (SecondsShown(next) <= shown && next < kTicksPerDay) ++next;
  const std::int64_t target = advanced + (next - now);  // in ticks since the base
  // Least elapsed ms whose tick count reaches target.
  const std::int64_t ms = (target * kCountsPerTickMs + kTimerHz - 1) / kTimerHz;
  return ms > elapsedMillis ? ms - elapsedMillis : 1;
}

}  // namespace door
