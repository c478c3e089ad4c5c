/*
 * Turns clock readings and stored "hh:mm" text into a record's elapsed time. New records and
 * revisions both cut their times to the minute and pass them to one span calculation, which drops
 * whole days; a revision then adds that span to the earlier total. Reading the current moment
 * updates the session, while the calculations use only their arguments.
 */
#include "vorlan/entry_timing.h"

#include <algorithm>

#include "vorlan/tick_clock.h"
#include "vorlan/timing_line.h"
#include "screen/dates.h"

namespace door {

namespace {

constexpr std::int32_t kSecondsPerDay = 86400;

// A time of day as the stored "hh:mm" text gives it back.
std::int32_t ToMinute(std::int32_t secs) {
  return secs < 0 ? -1 : vor::ParseTime("hh:mm", vor::FormatDuration("hh:mm", secs));
}

}  // namespace

void TakeCurrentMoment(Session& s, vor::ScreenKit& kit) {
  const ClockTime t = TicksToClock(s, kit);
  s.CurrentTime = vor::TimeFromHMS(t.Hours, t.Minutes, t.Seconds);
  FollowClockDate(s, kit);
}

std::int32_t SpanSeconds(std::int32_t startDay, std::int32_t startSecs, std::int32_t stopDay,
                         std::int32_t stopSecs) {
  // The second modulo lifts a negative remainder: 23:50 to 00:10 is 600 - 85800 = -85200, which
  // becomes 1200, 20 minutes.
  if (startDay < 0 || stopDay < 0)
    return ((stopSecs - startSecs) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  return vor::DateTimeDiff(startDay, startSecs, stopDay, stopSecs).seconds;
}

std::string RecordElapsed(std::string_view startDate, std::string_view startTime,
                          std::int32_t stopDay, std::int32_t stopTime,
                          std::int32_t fallbackDay, std::int32_t fallbackTime) {
  std::int32_t day = vor::ParseDate("mm/dd/yy", startDate);
  std::int32_t secs = vor::ParseTime("hh:mm", startTime);
  // Day and time are replaced together, so the fallback time is never paired with the stored date.
  if (secs < 0) {
    day = fallbackDay;
    secs = ToMinute(fallbackTime);
  }
  const std::int32_t stop = ToMinute(stopTime);
  if (secs < 0 || stop < 0) return vor::FormatDuration("hh:mm", 0);
  return vor::FormatDuration("hh:mm", SpanSeconds(day, secs, stopDay, stop));
}

std::int32_t PreviousElapsed(std::string_view elapsetime) {
  const std::int32_t t = vor::ParseTime("hh:mm", elapsetime);
  int h = 0, m = 0, sec = 0;
  if (!vor::TimeToHMS(t, h, m, sec)) return 0;
  return vor::TimeFromHMS(h, m, sec);
}

std::string RevisedElapsed(std::int32_t previousSecs, std::int32_t editStartDay,
                           std::string_view editStartTime, std::int32_t stopDay,
                           std::int32_t stopTime) {
  const std::int32_t start = vor::ParseTime("hh:mm", editStartTime);
  const std::int32_t stop = ToMinute(stopTime);
  // An unusable start or stop adds nothing, so the previous total survives.
  const std::int32_t length =
      start < 0 || stop < 0 ? 0 : SpanSeconds(editStartDay, start, stopDay, stop);
  // 23:30 plus 45 minutes is 87300 seconds, stored as 00:15.
  return vor::FormatDuration("hh:mm", (std::max(previousSecs, 0) + length) % kSecondsPerDay);
}

}  // namespace door
