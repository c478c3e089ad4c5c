// The clock, the timing line on row 2, and WaitKey, the key wait that keeps them current.
//
// Row 2: "Start:" date at column 10 and time at 21, "Stop:" date at 34 and time at 45,
// "ET:" elapsed time at 57, "Time:" the clock at 71 (hh:mm:ss, 12-hour form). Values are
// written in NormalAttr; the labels are the template of main_screen.h.
#pragma once

#include <cstdint>

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "vorlan/tick_clock.h"
#include "screen/screen_kit.h"

namespace door {

// Sets the session's tick count from the kit's time of day.
void SyncTickCounter(Session& s, vor::ScreenKit& kit);
// Hours, minutes and seconds of the tick count now.
ClockTime TicksToClock(const Session& s, vor::ScreenKit& kit);

// Writes the clock at row 2, column 71 and sets CurrentTime.
void ShowClock(Session& s, vor::ScreenKit& kit);
// The clock, then (unless browsing or searching) start, stop and elapsed time: the unset
// values "01/01/90" and "00:00" while StartTime is -1, the running elapsed time while a
// record is open.
void ShowTimingLine(Session& s, vor::ScreenKit& kit);

// Seconds part of the absolute difference of two (day, seconds) stamps: 0 .. 86399.
std::int32_t ElapsedSeconds(std::int32_t startDay, std::int32_t startSecs,
                            std::int32_t currentDay, std::int32_t currentSecs);

// The date that goes with the program's clock showing clockSecs (seconds since midnight)
// when the system clock reads wall: the two clocks are taken to be less than 12 hours
// apart, so a program clock still before midnight while the system's is past it (or the
// other way round) gives the day before (or after) the system's date.
std::int32_t DateForClockTime(const vor::ClockReading& wall, std::int32_t clockSecs);

// Sets CurrentDate to the date that goes with CurrentTime; true when it changed.
bool FollowClockDate(Session& s, vor::ScreenKit& kit);

// Waits for the next key and returns its word exactly as ReadKeyWord gives it. While no
// key is waiting it refreshes the clock (HelpShowing) or the timing line (otherwise),
// except while db.DbBusy, and sleeps in the kernel until a key arrives or the clock
// reaches its next second. While a record is open the current date follows the clock
// past midnight, so the timing line and the stored times stay true. Each idle pass also
// lets the log's in-use lock follow a data file replaced under the session
// (FollowReplacedLog), so that no vorpack packs a restored log under this vorlan.
// Throws vor::TerminalGone when the terminal goes away.
std::uint16_t WaitKey(Session& s, DbLayer& db, vor::ScreenKit& kit);

// Installs WaitKey as the key reader of the line editor, the pick list and the memo
// editor. s, db and kit must outlive the kit's use of the hook.
void InstallWaitKey(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
