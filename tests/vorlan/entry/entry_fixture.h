// The entry screen's test rig: an empty log in a temporary directory, a session and a
// database layer as start-up leaves them, a test screen on fake time, and readers that
// take the files apart byte by byte (independently of the engine).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/test_files.h"

#include "db/db_layer.h"
#include "vorlan/entry_screen.h"
#include "db/log_entry.h"
#include "vorlan/main_screen.h"
#include "vorlan/session.h"
#include "vorlan/startup.h"
#include "vorlan/timing_line.h"
#include "vorlan/user_key.h"
#include "screen/screen.h"
#include "db/new_log.h"

namespace entrytest {

using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;
using testfiles::Le16At;
using testfiles::Le32At;
// Labels within the widths the form allows.
inline const std::array<std::string, 16> kLabels = {
    "Category:", "Status:",  "Pri",       "Contact:", "Company:",  "Phone",
    "Location:", "RefNo",    "Subject:",  "Product",  "Version:",  "Assigned:",
    "Topic:",    "Ref:",     "Area:",     "Follow up"};

inline constexpr const char* kUserKey = "Ada Lovelace engine";

// The digest of kUserKey, made once (the hash is slow on purpose).
inline const std::string& KeyDigest() {
  static const std::string digest = door::UserKeyDigest(kUserKey);
  return digest;
}

// One record as the data file holds it, fields with their trailing blanks removed.
struct FileRecord {
  char Flag = ' ';
  std::array<std::string, door::kLogFieldCount> Value;
  const std::string& operator[](door::LogField f) const { return Value[f]; }
};

inline std::string TrimBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct RigOptions {
  std::string LogDirectory = {};  // an existing log to use; empty: a new one in a fresh directory
  bool Shared = false;
  bool Door = false;
  int32_t Day = 33237;  // 1 January 1991
  int Hour = 10, Minute = 0;
  int64_t IdleLimitMs = 3600 * 1000;
};

struct EntryRig {
  TempDir Dir;  // the log's directory, unless the options named another
  std::shared_ptr<vor::FakeTime> Time = std::make_shared<vor::FakeTime>();
  door::Session S;
  door::DbLayer Db;
  vor::ScreenKit Kit;
  // Run in turn each time the screen waits with no key left: look at the screen, push
  // the next keys.
  std::deque<std::function<void(vor::ScreenKit&)>> Stages;

  explicit EntryRig(RigOptions o = {}) {
    const std::string logDir = o.LogDirectory.empty() ? Dir.Path.string() : o.LogDirectory;
    if (o.LogDirectory.empty()) {
      std::string why;
      EXPECT_EQ(tools::CreateEmptyLog(logDir, why), 0) << why;
    }
    // Half a second past the minute, so the tick clock's truncation keeps the minute.
    Time->Set(o.Day, ((o.Hour * 60 + o.Minute) * 60) * 1000LL + 500);
    vor::TestScreenOptions to;
    to.time = Time;
    to.idleLimitMs = o.IdleLimitMs;
    Kit = vor::MakeTestScreen(to);
    Kit.test->onWait = [this](vor::ScreenKit& k) {
      if (Stages.empty()) return;
      auto stage = std::move(Stages.front());
      Stages.pop_front();
      stage(k);
    };

    S.DoorMode = o.Door;
    S.SharedMode = o.Shared;
    for (int i = 0; i < 16; ++i) S.FieldLabels[i] = kLabels[i];
    S.FieldDefaults = {"General", "Open"};
    S.UserKey = kUserKey;
    S.UserKeyDigest = KeyDigest();
    S.UserName = "tester";
    if (o.Door) {
      S.CallerName = "Grace Hopper";
      S.CallerLocation = "Arlington, VA";
      S.CallerHomePhone = "703-555-0100   ";
      S.CallerDataPhone = "703-555-0199  ";
      S.UserName = "Grace H";
    }
    Db.DataFileName = logDir + "/VRN5.DBF";
    Db.MemoFileName = logDir + "/VRN5.DBT";
    Db.SharedMode = o.Shared;
    EXPECT_TRUE(door::ReserveMemoText(Db));

    door::SyncTickCounter(S, Kit);
    door::InstallWaitKey(S, Db, Kit);
    door::InstallEditorCommands(Kit);
    EXPECT_EQ(door::OpenDatabase(Db, Kit), 0);
    S.CurrentDate = vor::Today(Kit);
    door::DrawMainScreen(S, Kit);
  }
  ~EntryRig() {
    if (Db.Table) door::CloseDatabase(Db, Kit);
  }

  // Keys queued now; text as typed characters.
  void Keys(std::initializer_list<uint16_t> keys) { vor::PushKeys(Kit, keys); }
  void Type(const std::string& text) { vor::PushText(Kit, text); }
  // Queued once the screen waits with nothing left to read.
  void Then(std::function<void(vor::ScreenKit&)> stage) { Stages.push_back(std::move(stage)); }
  // Once the screen waits: ms of time pass (the clock and the date move on), then keys.
  void After(int64_t ms, std::vector<uint16_t> keys) {
    Then([ms, keys](vor::ScreenKit& k) {
      vor::TestTime(k)->Advance(ms);
      vor::PushKeys(k, keys);
    });
  }

  void Run() { door::RecordEntryScreen(S, Db, Kit); }

  // Hands record n over as browse does: read, copied into WorkingEntry, flags set.
  void HandOver(int32_t n, bool fromBrowse = true) {
    Db.CurrentRecNo = n;
    ASSERT_EQ(door::ReadRecord(Db, Kit), 0);
    S.WorkingEntry = Db.LogEntry;
    S.YesNoFlag = S.WorkingEntry[door::FN16] == "T";
    S.EditRequested = S.ReviseMode = true;
    (fromBrowse ? S.BrowseMode : S.SearchMode) = true;
  }

  // Appends a record through the layer: FN01, the memo, and any further fields.
  void Seed(const std::string& fn01, const std::string& memo,
            std::vector<std::pair<door::LogField, std::string>> more = {}) {
    Db.LogEntry.Clear();
    Db.LogEntry.Set(door::FN01, fn01);
    Db.LogEntry.Set(door::STARTDATE, "01/01/91");
    Db.LogEntry.Set(door::STARTTIME, "09:00");
    Db.LogEntry.Set(door::ELAPSETIME, "00:10");
    for (auto& [f, v] : more) Db.LogEntry.Set(f, v);
    ASSERT_EQ(door::PutEntryToBuffer(Db, Kit), 0);
    std::fill(Db.MemoText.begin(), Db.MemoText.end(), 0);
    std::copy(memo.begin(), memo.end(), Db.MemoText.begin());
    Db.MemoText[memo.size()] = 0x1A;
    ASSERT_EQ(door::AppendEntry(Db, Kit), 0);
  }

  // Texts shown while the screen waited: every Delay of 2 s or more (notices, the error
  // box) records rows 6 and 17 as they stood.
  std::vector<std::string> Shown;
  void WatchNotices() {
    auto sleep = Kit.backEnd.sleep;
    Kit.backEnd.sleep = [this, sleep](vor::ScreenKit& k, int ms) {
      if (ms >= 2000) {
        Shown.push_back(TrimBlanks(vor::RowText(k, 6).substr(1, 78)));
        Shown.push_back(TrimBlanks(vor::RowText(k, 17).substr(1, 78)));
      }
      sleep(k, ms);
    };
  }
  bool WasShown(const std::string& text) const {
    for (const std::string& s : Shown)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

  // ---- The files, read byte by byte ----
  std::string Dbf() const { return ReadBytes(Db.DataFileName); }
  std::string Dbt() const { return ReadBytes(Db.MemoFileName); }
  uint32_t RecordCount() const { return Le32At(Dbf(), 4); }
  uint32_t NextBlock() const { return Le32At(Dbt(), 0); }

  FileRecord Record(uint32_t n) const {
    const std::string b = Dbf();
    const size_t headerLength = Le16At(b, 8), recordLength = Le16At(b, 10);
    FileRecord r;
    size_t at = headerLength + (n - 1) * recordLength;
    if (at + recordLength > b.size()) {
      ADD_FAILURE() << "no record " << n;
      return r;
    }
    r.Flag = b[at++];
    for (int f = 0; f < door::kLogFieldCount; ++f) {
      r.Value[f] = TrimBlanks(b.substr(at, door::kLogFieldLengths[f]));
      at += door::kLogFieldLengths[f];
    }
    return r;
  }

  // The memo text at a reference: its bytes up to the first 0x1A.
  std::string MemoAt(const std::string& reference) const {
    const std::string b = Dbt();
    const long block = std::strtol(reference.c_str(), nullptr, 10);
    std::string text;
    for (size_t i = size_t(block) * 512; i < b.size() && b[i] != 0x1A; ++i) text += b[i];
    return text;
  }
  std::string Memo(uint32_t n) const { return MemoAt(Record(n)[door::MEMOFLD]); }

  std::string Row(int row) const { return vor::RowText(Kit, row); }
  std::string At(int row, int col, int len) const { return vor::TextAt(Kit, row, col, len); }
};

// Text for the memo pad and files: lines joined by CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "\r\n" : "") + lines[i];
  return s;
}

// A memo of exactly n characters: lines of 60 letters joined by CR LF (the last line
// shorter), so the memo editor keeps it as it is.
inline std::string MemoOfLength(size_t n) {
  std::string s;
  size_t letter = 0;
  while (s.size() < n) {
    if (n - s.size() > 62) {
      for (int i = 0; i < 60; ++i) s += char('a' + letter++ % 26);
      s += "\r\n";
    } else {
      s += char('a' + letter++ % 26);
    }
  }
  return s;
}

}  // namespace entrytest
