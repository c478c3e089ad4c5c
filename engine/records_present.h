// How many records a data file really holds: the counted ones, then every whole record
// past the header's count whose flag byte is a blank or '*' (an append whose count write
// was lost leaves such a record). vorcheck counts by this rule and repairs the count to
// it; vorpack refuses a log where it finds more than the count, rather than drop them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace engine {

// count: the header's record count; wholeInFile: whole records the file's length holds;
// flagOf(n): the flag byte of record n (from 0), or -1 when it cannot be read.
inline int64_t RecordsPresent(int64_t count, int64_t wholeInFile,
                              const std::function<int(int64_t n)>& flagOf) {
  int64_t present = std::min(std::max<int64_t>(count, 0), wholeInFile);
  while (present < wholeInFile) {
    const int flag = flagOf(present);
    if (flag != ' ' && flag != '*') break;
    ++present;
  }
  return present;
}

}  // namespace engine
