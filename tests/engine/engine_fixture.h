// Small fixtures for the engine tests: a temporary directory, file bytes in and out, and
// data files of any shape built byte by byte.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/test_files.h"

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"

namespace enginetest {

using testfiles::Le32At;
using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

inline void PutLe16(std::string& b, size_t at, uint32_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}

inline void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

struct FieldSpec {
  std::string Name;  // written as is, NUL-padded to 11 bytes (longer names are cut at 11)
  uint8_t Length;
  char Type = 'C';
};

// The bytes of a data file: header, descriptors, terminator, then the records given
// (each padded or cut to the record length). Header and record length follow from the
// fields unless set.
struct DbfImage {
  std::vector<FieldSpec> Fields;
  std::vector<std::string> Records;
  uint8_t Version = 0x03;
  int32_t RecCount = -1;         // -1: the number of records given
  int HeaderLength = -1;         // -1: 32 + 32 * fields + 1
  int RecordLength = -1;         // -1: 1 + the field lengths
  bool Terminator = true;

  int RecLen() const {
    if (RecordLength >= 0) return RecordLength;
    int n = 1;
    for (const FieldSpec& f : Fields) n += f.Length;
    return n;
  }

  std::string Bytes() const {
    const int hl = HeaderLength >= 0 ? HeaderLength : 32 + 32 * int(Fields.size()) + 1;
    std::string b(32, '\0');
    b[0] = char(Version);
    b[1] = char(124);
    b[2] = char(5);
    b[3] = char(17);
    PutLe32(b, 4, uint32_t(RecCount >= 0 ? RecCount : int32_t(Records.size())));
    PutLe16(b, 8, uint32_t(hl));
    PutLe16(b, 10, uint32_t(RecLen()));
    for (const FieldSpec& f : Fields) {
      std::string d(32, '\0');
      d.replace(0, std::min<size_t>(f.Name.size(), 11), f.Name.substr(0, 11));
      d[11] = f.Type;
      d[16] = char(f.Length);
      b += d;
    }
    if (Terminator) b += char(0x0D);
    if (int(b.size()) < hl) b.resize(size_t(hl), '\0');
    for (std::string r : Records) {
      r.resize(size_t(RecLen()), ' ');
      b += r;
    }
    return b;
  }
};

// The 23 fields of the log table.
inline std::vector<FieldSpec> LogFields() {
  return {{"FN01", 22}, {"FN02", 12}, {"FN03", 7}, {"FN04", 23}, {"FN05", 23}, {"FN06", 31},
          {"FN07", 25}, {"FN08", 10}, {"FN09", 20}, {"FN10", 19}, {"FN11", 27}, {"FN12", 27},
          {"FN13", 26}, {"FN14", 24}, {"FN15", 52}, {"FN16", 1}, {"FN17", 40},
          {"STARTDATE", 8}, {"STARTTIME", 5}, {"STOPDATE", 8}, {"STOPTIME", 5},
          {"ELAPSETIME", 5}, {"MEMOFLD", 10, 'M'}};
}

// Record image of the given length: delete flag then text, blank-padded.
inline std::vector<uint8_t> Record(size_t length, const std::string& text, char flag = ' ') {
  std::vector<uint8_t> r(length, ' ');
  r[0] = uint8_t(flag);
  for (size_t i = 0; i < text.size() && i + 1 < length; ++i) r[i + 1] = uint8_t(text[i]);
  return r;
}

inline std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Open file descriptors of this process (to see that failures leave none behind).
inline int OpenDescriptorCount() {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

// Restores the process-wide engine settings at the end of a test.
struct SettingsGuard {
  engine::EngineSettings Saved = engine::Settings();
  ~SettingsGuard() { engine::Settings() = Saved; }
};

}  // namespace enginetest
