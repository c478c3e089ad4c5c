// Fields by name: the lookup through the field-name hash, and the raw copy of a field's
// bytes between a record image and a text.
#include <algorithm>
#include <cstring>

#include "engine/dbf_table.h"
#include "engine/field_hash.h"

namespace engine {

namespace {

// Whether field (a slot's value) is a field named by words.
inline bool Matches(const DbfTable& t, uint16_t field, const detail::NameWords& words) {
  if (field == 0 || field > t.FieldKeys.size()) return false;
  const std::array<uint64_t, 2>& k = t.FieldKeys[field - 1];
  return ((k[0] ^ words.W0) | (k[1] ^ words.W1)) == 0;
}

}  // namespace

int16_t FindField(const DbfTable* table, std::string_view name, char& type, uint16_t& length,
                  uint16_t& decimals, uint16_t& offset, uint16_t& fieldNumber) {
  fieldNumber = 0;
  if (table == nullptr || table->Marker != TableOpenMark) return ErrNotOpen;
  const DbfTable& t = *table;
  // A table without fields has no hash method and finds nothing.
  if (t.HashMethod == 0) return ErrFieldNotFound;
  // The key: the first 10 characters, a-z folded to A-Z, hashed in the same pass.
  const int n = int(std::min<size_t>(name.size(), 10));
  detail::NameWords words;
  int32_t h = detail::HashKey<detail::FoldUpper>(name.data(), n, t.HashMethod, words);
  if (h < 0) h = -h;
  uint16_t f = t.HashTable[size_t(h)];
  if (f >= MaxFields) {
    // Colliding names lie in one unbroken run below the first overflow slot, closed by an
    // empty slot; a chain's names are at or below its first slot.
    int k = f;
    while (k > 0 && t.HashTable[size_t(k)] != 0 && !Matches(t, t.HashTable[size_t(k)], words)) --k;
    f = k > 0 ? t.HashTable[size_t(k)] : 0;
  }
  if (!Matches(t, f, words)) return ErrFieldNotFound;
  const FieldDescriptor& d = t.FieldDir[f - 1];
  type = d.Type;
  length = d.Length;
  decimals = d.Decimals;
  offset = t.FieldOffsets[f - 1];
  fieldNumber = f;
  return 0;
}

int16_t GetField(const DbfTable* table, std::string_view name, char& type,
                 std::span<const uint8_t> record, std::string& value) {
  value.clear();
  uint16_t length, decimals, offset, number;
  int16_t code = FindField(table, name, type, length, decimals, offset, number);
  if (code != 0) return code;
  if (size_t(offset) + length > record.size()) return ErrBufferTooSmall;
  value.assign(reinterpret_cast<const char*>(record.data() + offset), length);
  return 0;
}

int16_t PutField(const DbfTable* table, std::string_view name, char& type,
                 std::span<uint8_t> record, std::string_view value) {
  uint16_t length, decimals, offset, number;
  int16_t code = FindField(table, name, type, length, decimals, offset, number);
  if (code != 0) return code;
  if (size_t(offset) + length > record.size()) return ErrBufferTooSmall;
  std::memset(record.data() + offset, ' ', length);
  const size_t n = std::min<size_t>(length, value.size());
  if (n > 0) std::memcpy(record.data() + offset, value.data(), n);
  return 0;
}

}  // namespace engine
