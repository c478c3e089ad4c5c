// What vorcheck's tests share: a log of ten example records with one-block memos made
// through the engine, byte edits of its files, and running a real program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "tests/common/test_files.h"
#include "tools/demo_log.h"
#include "db/new_log.h"

namespace checktest {

using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

constexpr int Records = 10;
constexpr size_t HeaderLength = 769;
constexpr size_t RecordLength = 431;

inline void MakeLog(const TempDir& t, int records = Records) {
  std::string why;
  ASSERT_EQ(tools::CreateEmptyLog(t.Path.string(), why), 0) << why;
  ASSERT_EQ(tools::AppendExampleRecords(t.Path.string(), records, "", why), 0) << why;
}

inline std::string Dbf(const TempDir& t) { return t.File("VRN5.DBF"); }
inline std::string Dbt(const TempDir& t) { return t.File("VRN5.DBT"); }

inline void SetLe32(const std::string& path, size_t at, uint32_t value) {
  std::string b = ReadBytes(path);
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(value >> (8 * i));
  WriteBytes(path, b);
}

inline void SetLe16(const std::string& path, size_t at, uint16_t value) {
  std::string b = ReadBytes(path);
  b[at] = char(value & 0xFF);
  b[at + 1] = char(value >> 8);
  WriteBytes(path, b);
}

inline void SetByte(const std::string& path, size_t at, char value) {
  std::string b = ReadBytes(path);
  b[at] = value;
  WriteBytes(path, b);
}

inline size_t RecordAt(int n) { return HeaderLength + size_t(n - 1) * RecordLength; }
inline size_t MemoFieldAt(int n) { return RecordAt(n) + RecordLength - 10; }

inline void SetMemoRef(const TempDir& t, int n, const std::string& ref) {
  std::string b = ReadBytes(Dbf(t));
  b.replace(MemoFieldAt(n), 10, ref);
  WriteBytes(Dbf(t), b);
}

// Runs program with args (standard input from /dev/null), its output and errors in out.
inline int RunProgram(const std::string& program, const std::string& args, std::string& out) {
  const std::string cmd = program + " " + args + " 2>&1 </dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace checktest
