// Timing of the open record on the entry screen: the current moment and the elapsed time
// stored with a record (WaitKey keeps the timing line and the date current meanwhile).
//
// The date follows the clock: while a record is open the current date moves on at
// midnight (on the timing line too), so a record started at 23:50 and saved at 00:10
// shows and stores 20 minutes, with the real date of the save as STOPDATE. Elapsed times
// are whole minutes ("hh:mm" text, hours 00-23): only a record or revision open for 24
// hours or more wraps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

// Sets CurrentTime from the program's clock and CurrentDate to the date that goes with it.
void TakeCurrentMoment(Session& s, vor::ScreenKit& kit);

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
