// Fields by name: the lookup through the field-name hash, and the raw copy of a field's
// bytes between a record image and a text.
#include <algorithm>
#include <cstring>

#include "engine/dbf_table.h"

namespace engine {

namespace {

// Field number of key, or 0.
uint16_t Lookup(const DbfTable& t, std::string_view key) {
  if (t.HashMethod == 0) return 0;
  int32_t h = HashFieldName(key, t.HashMethod);
  if (h < 0) h = -h;
  uint16_t s = t.HashTable[h];
  auto matches = [&](uint16_t field) {
    return field != 0 && field <= t.FieldDir.size() && t.FieldDir[field - 1].Name == key;
  };
  if (s < MaxFields) return matches(s) ? s : 0;
  // Colliding names lie in one unbroken run below the first overflow slot, closed by an
  // empty slot; a chain's names are at or below its first slot.
  for (int k = s; k > 0 && t.HashTable[k] != 0; --k) {
    if (matches(t.HashTable[k])) return t.HashTable[k];
  }
  return 0;
}

}  // namespace

int16_t FindField(const DbfTable* table, std::string_view name, char& type, uint16_t& length,
                  uint16_t& decimals, uint16_t& offset, uint16_t& fieldNumber) {
  fieldNumber = 0;
  if (table == nullptr || table->Marker != TableOpenMark) return ErrNotOpen;
  char key[10];
  const size_t n = std::min<size_t>(name.size(), 10);
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    key[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
  }
  uint16_t f = Lookup(*table, std::string_view(key, n));
  if (f == 0) return ErrFieldNotFound;
  const FieldDescriptor& d = table->FieldDir[f - 1];
  type = d.Type;
  length = d.Length;
  decimals = d.Decimals;
  offset = table->FieldOffsets[f - 1];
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
