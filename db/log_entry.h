// LogEntry: one log record in memory, 23 texts in table order, each no longer than its
// field in the data file. The database layer owns one (DbLayer::LogEntry), the screens
// another (Session::WorkingEntry); the screens copy between them.
//
// A text longer than its field is cut when it is stored with Set(); code that writes
// a Value directly must keep within Capacity(), and PutEntryToBuffer cuts again anyway.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace door {

// The fields of the log table, in file order.
enum LogField : int {
  FN01, FN02, FN03, FN04, FN05, FN06, FN07, FN08, FN09, FN10, FN11, FN12, FN13, FN14,
  FN15, FN16, FN17, STARTDATE, STARTTIME, STOPDATE, STOPTIME, ELAPSETIME, MEMOFLD,
};

inline constexpr int kLogFieldCount = 23;
// Record image of the log table: delete flag and 430 bytes of fields.
inline constexpr int kLogRecordLength = 431;

inline constexpr std::array<std::string_view, kLogFieldCount> kLogFieldNames = {
    "FN01", "FN02", "FN03", "FN04", "FN05", "FN06", "FN07", "FN08",
    "FN09", "FN10", "FN11", "FN12", "FN13", "FN14", "FN15", "FN16",
    "FN17", "STARTDATE", "STARTTIME", "STOPDATE", "STOPTIME", "ELAPSETIME", "MEMOFLD"};

inline constexpr std::array<std::size_t, kLogFieldCount> kLogFieldLengths = {
    22, 12, 7, 23, 23, 31, 25, 10, 20, 19, 27, 27, 26, 24, 52, 1, 40, 8, 5, 8, 5, 5, 10};

struct LogEntry {
  std::array<std::string, kLogFieldCount> Value;

  static constexpr std::size_t Capacity(LogField f) { return kLogFieldLengths[f]; }

  std::string& operator[](LogField f) { return Value[f]; }
  const std::string& operator[](LogField f) const { return Value[f]; }

  // Stores text cut to the field's capacity.
  void Set(LogField f, std::string_view text) {
    Value[f].assign(text.substr(0, Capacity(f)));
  }
  // Every field empty (the record "filled with zero bytes").
  void Clear() {
    for (auto& v : Value) v.clear();
  }
  bool operator==(const LogEntry&) const = default;
};

}  // namespace door
