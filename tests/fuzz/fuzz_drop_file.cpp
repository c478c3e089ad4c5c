// Fuzz target: the drop file reader. Any bytes as DOOR.SYS give the caller items, the
// last-call date and the door user key; nothing may crash, and every item must come out
// within its length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlan/drop_file.h"
#include "vorlan/session.h"
#include "screen/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  door::Session s;
  door::ApplyDropFile(s, bytes);
  for (const std::string* item : {&s.CallerName, &s.CallerLocation, &s.CallerHomePhone,
                                  &s.CallerDataPhone, &s.CallerPassword})
    if (item->size() > door::kCallerItemLength) __builtin_trap();
  if (s.CallerLastDate.size() > door::kCallerLastDateLength) __builtin_trap();
  // As the start-up uses them: the date compared with stored dates, the key formed.
  const int32_t day = vor::ParseDate("mm/dd/yy", s.CallerLastDate);
  if (day < -1) __builtin_trap();
  if (day >= 0 && vor::FormatDate("mm/dd/yy", day).size() != 8) __builtin_trap();
  if (door::FormDoorUserKey(s.CallerName, s.CallerPassword).size() > door::kUserKeyLength)
    __builtin_trap();
  // Any line as a date line.
  if (door::NormaliseLastDate(bytes.substr(0, 200)).size() > door::kCallerLastDateLength)
    __builtin_trap();
  return 0;
}
