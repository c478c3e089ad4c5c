// Fuzz target: the configuration file reader. Any bytes as Vrn5s.CFG go through the line
// reader, the colour and mode lines and into a session; nothing may crash or read outside
// the buffer, and every item must come out within its length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlan/config_file.h"
#include "vorlan/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  door::Session s;
  door::ApplyConfiguration(s, bytes);
  if (s.LogTitle.size() > door::kLogTitleLength) __builtin_trap();
  if (s.DataDirectory.size() > door::kDataDirectoryLength) __builtin_trap();
  if (s.DoorDirectory.size() > door::kDoorDirectoryLength) __builtin_trap();
  for (int i = 0; i < door::kFieldLabelCount; ++i)
    if (s.FieldLabels[i].size() > door::kFieldLabelLengths[i]) __builtin_trap();
  // The line reader on its own: every line at most 80 characters, and it always moves on.
  door::LineReader reader{bytes, 0};
  while (reader.Pos < bytes.size()) {
    const std::size_t before = reader.Pos;
    if (door::ReadConfigLine(reader).size() > door::kMaxLineLength) __builtin_trap();
    if (reader.Pos <= before || reader.Pos > bytes.size()) __builtin_trap();
  }
  return 0;
}
