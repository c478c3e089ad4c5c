// Timing of the open record on the entry screen: the current moment, the key wait that
// keeps the timing line current, and the elapsed time stored with a record.
//
// The date follows the clock: while a record is open the current date moves on at
// midnight (on the timing line too), so a record started at 23:50 and saved at 00:10
// shows and stores 20 minutes, with the real date of the save as STOPDATE. Elapsed times
// are whole minutes ("hh:mm" text, hours 00-23): only a record or revision open for 24
// hours or more wraps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/db_layer.h"
#include "door/session.h"
#include "screen/screen_kit.h"

namespace door {

// The date that goes with the program's clock showing clockSecs (seconds since midnight)
// when the system clock reads wall: the two clocks are taken to be less than 12 hours
// apart, so a program clock still before midnight while the system's is past it (or the
// other way round) gives the day before (or after) the system's date.
std::int32_t DateForClockTime(const vor::ClockReading& wall, std::int32_t clockSecs);

// Sets CurrentDate to the date that goes with CurrentTime; true when it changed.
bool FollowClockDate(Session& s, vor::ScreenKit& kit);

// Sets CurrentTime from the program's clock and CurrentDate to the date that goes with it.
void TakeCurrentMoment(Session& s, vor::ScreenKit& kit);

// WaitKey with the date following the clock: while no key is waiting the timing line is
// refreshed (unless the database is busy) and the wait sleeps until the clock's next
// second. Returns the key word exactly as ReadKeyWord gives it; throws vor::TerminalGone.
std::uint16_t EntryWaitKey(Session& s, const DbLayer& db, vor::ScreenKit& kit);

// Makes EntryWaitKey the editors' key reader while it lives and puts the previous reader
// back afterwards, also when the screen is left by an exception.
struct EntryKeyReader {
  EntryKeyReader(Session& s, const DbLayer& db, vor::ScreenKit& kit);
  ~EntryKeyReader();
  EntryKeyReader(const EntryKeyReader&) = delete;
  EntryKeyReader& operator=(const EntryKeyReader&) = delete;

  vor::ScreenKit& Kit;
  std::function<std::uint16_t()> Saved;
};

// Seconds from (startDay, startSecs) to (stopDay, stopSecs), modulo one day. A start
// without a valid day is taken to lie within the day before the stop.
std::int32_t SpanSeconds(std::int32_t startDay, std::int32_t startSecs, std::int32_t stopDay,
                         std::int32_t stopSecs);

// Times below pass through "hh:mm" text, as they are stored: seconds are dropped.

// ELAPSETIME of a record saved at (stopDay, stopTime): the time from its STARTDATE and
// STARTTIME ("mm/dd/yy", "hh:mm"). A STARTTIME that is not a time is replaced by the
// fallback moment (when the screen opened).
std::string RecordElapsed(std::string_view startDate, std::string_view startTime,
                          std::int32_t stopDay, std::int32_t stopTime,
                          std::int32_t fallbackDay, std::int32_t fallbackTime);

// The previous elapsed time of a record being revised, in seconds: its ELAPSETIME, 0
// when that is not a time.
std::int32_t PreviousElapsed(std::string_view elapsetime);

// ELAPSETIME of a revision: the previous elapsed time plus the revision's length from
// (editStartDay, editStartTime "hh:mm") to the stop, modulo 24 hours.
std::string RevisedElapsed(std::int32_t previousSecs, std::int32_t editStartDay,
                           std::string_view editStartTime, std::int32_t stopDay,
                           std::int32_t stopTime);

}  // namespace door
