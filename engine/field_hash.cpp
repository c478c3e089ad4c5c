// The eight field-name hash methods. Each sums over the name's bytes (0..255) and gives
// the remainder of the sum by HashModulus with the sign of the sum; callers take the
// absolute value. Methods 1, 3 and 4 read the name padded to 10 bytes with NULs; the
// others use only the name's own bytes. The sums themselves are in field_hash.h.
#include "engine/field_hash.h"

#include "engine/dbf_table.h"

namespace engine {

int32_t HashFieldName(std::string_view name, int method) {
  if (name.size() > 10) name = name.substr(0, 10);
  detail::NameWords words;
  return detail::HashKey<detail::NoFold>(name.data(), int(name.size()), method, words);
}

}  // namespace engine
