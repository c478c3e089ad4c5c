// What the bench programs share: timing, giving up with a message, and logs made for
// them, either empty through vornewlog's code or large, written straight to the files
// (far faster than through the engine, and the same bytes the engine would read).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "db/log_entry.h"
#include "db/new_log.h"

namespace benchlog {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Ends the bench program with "program: why" on standard error.
[[noreturn]] inline void Fail(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  std::exit(1);
}

inline std::string Padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// An empty log in dir (made if missing); gives dir.
inline std::string FreshLog(const char* program, const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::string why;
  if (tools::CreateEmptyLog(dir, why) != 0) Fail(program, why);
  return dir;
}

// A large log, written straight to dir's VRN5.DBF and VRN5.DBT: record n (from 1) is
// marked deleted when deleted(n), its fields hold value(n, field) (cut or padded to the
// field's width; MEMOFLD is filled in here) and its memo memo(n) with the two end marks,
// in blocks of its own.
struct RawLog {
  int Records = 0;
  std::function<bool(int n)> Deleted = [](int) { return false; };
  std::function<std::string(int n, int field)> Value;
  std::function<std::string(int n)> Memo;
};

inline void WriteRawLog(const char* program, const std::string& dir, const RawLog& log) {
  std::string table = tools::EmptyLogTable(1991, 1, 1);
  table.pop_back();  // the closing 0x1A goes behind the records
  for (int i = 0; i < 4; ++i) table[4 + i] = char((std::uint32_t(log.Records) >> (8 * i)) & 0xFF);
  std::ofstream dbf(dir + "/VRN5.DBF", std::ios::binary | std::ios::trunc);
  std::ofstream dbt(dir + "/VRN5.DBT", std::ios::binary | std::ios::trunc);
  dbf << table;
  dbt << std::string(512, '\0');  // the header, written once the next free block is known
  std::uint32_t next = 1;
  for (int n = 1; n <= log.Records; ++n) {
    std::string rec = log.Deleted(n) ? "*" : " ";
    const std::string memo = log.Memo(n) + "\x1A\x1A";
    const std::uint32_t block = next;
    next += std::uint32_t((memo.size() + 511) / 512);
    for (int f = 0; f < door::kLogFieldCount; ++f) {
      std::string v;
      if (f == door::MEMOFLD) {
        const std::string num = std::to_string(block);
        v = std::string(10 - num.size(), ' ') + num;
      } else {
        v = log.Value(n, f);
      }
      rec += Padded(v, door::kLogFieldLengths[std::size_t(f)]);
    }
    dbf << rec;
    dbt << Padded(memo, (memo.size() + 511) / 512 * 512);
  }
  std::string header(512, '\0');
  for (int i = 0; i < 4; ++i) header[std::size_t(i)] = char((next >> (8 * i)) & 0xFF);
  dbt.seekp(0);
  dbt << header;
  dbf << '\x1A';
  if (!dbf || !dbt) Fail(program, "could not write the log in " + dir);
}

}  // namespace benchlog
