/*
 * Derives the clock on row 2 from a tick base plus the monotonic time passed since that base was
 * taken. SyncTickCounter stores both halves in the session, so it has to run before a clock
 * reading means anything. ShowClock leaves its reading in CurrentTime, which the timing line and
 * the date logic then use. WaitKey drives these redraws while idle, and InstallWaitKey puts it
 * behind the kit's key reader.
 */
#include "vorlan/timing_line.h"

#include <algorithm>

#include "db/log_open_guard.h"
#include "screen/dates.h"

namespace door {

void SyncTickCounter(Session& s, vor::ScreenKit& kit) {
  const vor::ClockReading now = kit.clock.now();
  const int ms = now.msOfDay;
  // Splits milliseconds of the day: 45296780 gives 12, 34, 56 and 78 hundredths.
  s.TickBase = TicksFromTimeOfDay(ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                                  (ms / 10) % 100);
  // Belongs with TickBase: later readings add the time since this moment, so changing one without
  // the other shifts the clock.
  s.TickSyncMillis = kit.clock.monotonicMs();
}

ClockTime TicksToClock(const Session& s, vor::ScreenKit& kit) {
  return ClockFromTicks(AdvanceTicks(s.TickBase, kit.clock.monotonicMs() - s.TickSyncMillis));
}

void ShowClock(Session& s, vor::ScreenKit& kit) {
  const ClockTime t = TicksToClock(s, kit);
  s.CurrentTime = vor::TimeFromHMS(t.Hours, t.Minutes, t.Seconds);
  vor::WriteAt(kit, vor::FormatClockTime("hh:mm:ss", s.CurrentTime), 2, 71, s.NormalAttr);
}

void ShowTimingLine(Session& s, vor::ScreenKit& kit) {
  ShowClock(s, kit);
  // The clock is already drawn by now, so CurrentTime stays current in these modes too.
  if (s.BrowseMode || s.SearchMode) return;
  if (s.StartTime == -1) {
    vor::WriteAt(kit, "01/01/90", 2, 10, s.NormalAttr);
    vor::WriteAt(kit, "00:00", 2, 21, s.NormalAttr);
    vor::WriteAt(kit, "01/01/90", 2, 34, s.NormalAttr);
    vor::WriteAt(kit, "00:00", 2, 45, s.NormalAttr);
  } else {
    vor::WriteAt(kit, vor::FormatDate("mm/dd/yy", s.StartDate), 2, 10, s.NormalAttr);
    vor::WriteAt(kit, vor::FormatClockTime("hh:mm", s.StartTime), 2, 21, s.NormalAttr);
    vor::WriteAt(kit, vor::FormatDate("mm/dd/yy", s.CurrentDate), 2, 34, s.NormalAttr);
    vor::WriteAt(kit, vor::FormatClockTime("hh:mm", s.CurrentTime), 2, 45, s.NormalAttr);
  }
  if (s.RecordOpen) {
    const std::int32_t elapsed =
        ElapsedSeconds(s.StartDate, s.StartTime, s.CurrentDate, s.CurrentTime);
    vor::WriteAt(kit, vor::FormatDuration("hh:mm", elapsed), 2, 57, s.NormalAttr);
  } else {
    vor::WriteAt(kit, "00:00", 2, 57, s.NormalAttr);
  }
}

std::int32_t ElapsedSeconds(std::int32_t startDay, std::int32_t startSecs,
                            std::int32_t currentDay, std::int32_t currentSecs) {
  // Whole days are dropped, so a span of 25 hours shows as 01:00.
  return vor::DateTimeDiff(startDay, startSecs, currentDay, currentSecs).seconds;
}

std::int32_t DateForClockTime(const vor::ClockReading& wall, std::int32_t clockSecs) {
  constexpr std::int32_t kHalfDay = 86400 / 2;
  const std::int32_t wallSecs = wall.msOfDay / 1000;
  // With the clock at 86399 and the wall at 1, the difference of 86398 exceeds 43200, so the day
  // before is returned.
  if (clockSecs - wallSecs > kHalfDay) return wall.day - 1;
  if (wallSecs - clockSecs > kHalfDay) return wall.day + 1;
  return wall.day;
}

bool FollowClockDate(Session& s, vor::ScreenKit& kit) {
  if (s.CurrentTime < 0) return false;
  const std::int32_t day = DateForClockTime(kit.clock.now(), s.CurrentTime);
  const bool changed = day != s.CurrentDate;
  s.CurrentDate = day;
  return changed;
}

std::uint16_t WaitKey(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  while (!vor::KeyPressed(kit)) {
    // While the database is busy nothing is drawn and the log is not followed, but the wait for a
    // key goes on.
    if (!db.DbBusy) {
      if (s.HelpShowing) {
        ShowClock(s, kit);
      } else {
        ShowTimingLine(s, kit);
        // Past midnight the dates just drawn belong to the day before: draw them again.
        if (s.RecordOpen && FollowClockDate(s, kit)) ShowTimingLine(s, kit);
      }
      FollowReplacedLog(db);
    }
    // Sleep until a key comes or the clock shows its next second, not in a busy loop.
    const std::int64_t wait =
        MillisToNextClockSecond(s.TickBase, kit.clock.monotonicMs() - s.TickSyncMillis);
    // The cap of 1000 ms keeps the cast to int in range.
    vor::WaitForKey(kit, static_cast<int>(std::min<std::int64_t>(wait, 1000)));
  }
  return vor::ReadKeyWord(kit);
}

void InstallWaitKey(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  kit.KeyReaderHook = [&s, &db, &kit] { return WaitKey(s, db, kit); };
}

}  // namespace door
