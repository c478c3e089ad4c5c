// Fixtures for the door tests: a temporary log directory with an empty log, configuration
// and drop files, a test screen, and records put through the layer.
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

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"
#include "db/new_log.h"

namespace doortest {

using testfiles::Le32At;
using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

// Record count in the data file's header.
inline uint32_t HeaderCount(const std::string& dbfPath) { return Le32At(ReadBytes(dbfPath), 4); }

inline void MakeEmptyLog(const TempDir& dir) {
  std::string why;
  ASSERT_EQ(tools::CreateEmptyLog(dir.Path.string(), why), 0) << why;
}

// Lines joined with CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A configuration file: title, data directory, mode line, door directory; the rest fixed.
inline std::string ConfigText(const std::string& title, const std::string& dataDir,
                              const std::string& modes, const std::string& doorDir = "") {
  std::vector<std::string> lines = {title, dataDir, "General", "Open", "112 007 015 012",
                                    modes, doorDir};
  const char* labels[16] = {"Category:", "Status:", "Pri", "Contact:", "Company:", "Phone",
                            "Location:", "RefNo", "Subject:", "Product", "Version:",
                            "Assigned:", "Topic:", "Reference:", "Area:", "Follow up"};
  for (const char* l : labels) lines.push_back(l);
  return CrLf(lines);
}

// A DOOR.SYS whose lines 10-14 and 17 are given.
inline std::string DropFileText(const std::string& name, const std::string& password,
                                const std::string& lastDate) {
  std::vector<std::string> lines(31, "0");
  lines[9] = name;
  lines[10] = "Springfield";
  lines[11] = "217-555-0100";
  lines[12] = "217-555-0199";
  lines[13] = password;
  lines[16] = lastDate;
  return CrLf(lines);
}

// A layer over the log in dir, files opened, on a test screen.
struct LayerFixture {
  door::DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  explicit LayerFixture(const TempDir& dir, bool shared) {
    db.DataFileName = dir.File("VRN5.DBF");
    db.MemoFileName = dir.File("VRN5.DBT");
    db.SharedMode = shared;
    EXPECT_TRUE(door::ReserveMemoText(db));
  }
  void SetMemo(const std::string& text) {
    std::fill(db.MemoText.begin(), db.MemoText.end(), 0);
    std::copy(text.begin(), text.end(), db.MemoText.begin());
    db.MemoText[text.size()] = 0x1A;
  }
  std::string Memo() const {
    std::string out;
    for (uint8_t c : db.MemoText) {
      if (c == 0 || c == 0x1A) break;
      out.push_back(char(c));
    }
    return out;
  }
  // Appends a record whose FN01 is fn01 and whose memo is memo; the layer's code.
  int16_t Append(const std::string& fn01, const std::string& memo = "") {
    db.LogEntry.Clear();
    db.LogEntry.Set(door::FN01, fn01);
    db.LogEntry.Set(door::STARTDATE, "03/14/91");
    if (int16_t c = door::PutEntryToBuffer(db, kit); c != 0) return c;
    SetMemo(memo);
    return door::AppendEntry(db, kit);
  }
  int16_t Read(int32_t n) {
    db.CurrentRecNo = n;
    return door::ReadRecord(db, kit);
  }
  std::string Row(int row) const { return vor::RowText(kit, row); }
};

}  // namespace doortest
