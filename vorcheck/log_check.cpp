// vorcheck's checks and repairs (see log_check.h).
#include "vorcheck/log_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "engine/db_errors.h"
#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "engine/file_seam.h"
#include "engine/log_guard.h"
#include "engine/memo_kind.h"
#include "engine/records_present.h"
#include "db/new_log.h"

namespace checker {

namespace {

constexpr int64_t BlockSize = 512;
constexpr int64_t MemoReadLimit = 8192;  // what one memo read takes, as in both programs

std::string Join(const std::string& dir, const char* name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

void Add(CheckResult& r, LineKind kind, std::string text) {
  if (kind == LineKind::Problem) ++r.Problems;
  if (kind == LineKind::Fatal) r.CouldNotCheck = true;
  r.Lines.push_back({kind, std::move(text)});
}

// The whole file as bytes, opened read-only so that a read-only copy can be checked.
int16_t ReadWhole(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = engine::ActiveFileSeam().Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return engine::CodeFromErrno(errno);
  engine::OsFile file;
  file.Fd = fd;
  file.Path = path;
  int64_t size = 0;
  int16_t code = engine::FileSize(file, size);
  if (code == 0) {
    bytes.resize(size_t(size));
    size_t got = 0;
    code = engine::FileRead(file, 0, bytes.data(), bytes.size(), got);
    bytes.resize(got);
  }
  engine::FileClose(file);
  return code;
}

struct Field {
  std::string Name;
  char Type = 0;
  int Length = 0;
  int Offset = 0;
};

// The descriptors from byte 32 up to the 0x0D terminator or the last whole slot, as the
// engine reads them. Offsets follow from the lengths.
std::vector<Field> ReadFields(const std::string& b, size_t limit) {
  std::vector<Field> fields;
  int offset = 1;
  for (size_t at = 32; at + 32 <= std::min(limit, b.size()) && uint8_t(b[at]) != 0x0D;
       at += 32) {
    Field f;
    size_t n = 0;
    while (n < 10 && b[at + n] != '\0') ++n;
    f.Name = b.substr(at, n);
    f.Type = b[at + 11];
    f.Length = uint8_t(b[at + 16]);
    f.Offset = offset;
    offset += f.Length;
    fields.push_back(f);
  }
  return fields;
}

std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) out += (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) ? c : '?';
  return out;
}

// Bytes of the text of the memo starting at byte at: up to its first 0x1A or NUL, at
// most MemoReadLimit; ended tells whether a mark was found before the limit or the
// file's end.
int64_t MemoLength(const std::string& memo, int64_t at, bool& ended) {
  const int64_t end = std::min<int64_t>(int64_t(memo.size()), at + MemoReadLimit);
  for (int64_t i = at; i < end; ++i) {
    if (memo[size_t(i)] == 0x1A || memo[size_t(i)] == '\0') {
      ended = true;
      return i - at;
    }
  }
  ended = false;
  return end - at;
}

void CheckMemoFile(CheckResult& r, const std::string& memo,
                   const std::vector<std::pair<int32_t, std::string>>& refs) {
  const int64_t size = int64_t(memo.size());
  if (size < BlockSize) {
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBT is %lld bytes, shorter than its 512-byte header block; no memo can "
            "be read or added", static_cast<long long>(size)));
    return;
  }
  const int64_t next = int32_t(Le32(memo, 0));
  const int64_t blocksInFile = (size + BlockSize - 1) / BlockSize;
  Add(r, LineKind::Ok,
      Fmt("VRN5.DBT: %lld bytes, %lld blocks of 512, next free block %lld",
          static_cast<long long>(size), static_cast<long long>(blocksInFile),
          static_cast<long long>(next)));

  // Every reference, of active and deleted records alike: a deleted record keeps its
  // memo until the log is packed.
  int64_t usedEnd = 1;  // first block past every memo in use
  int checked = 0, blank = 0, bad = 0;
  for (const auto& [recNo, text] : refs) {
    std::string_view ref(text);
    if (ref.find_first_not_of(' ') == std::string_view::npos) {
      ++blank;
      continue;
    }
    int32_t block = 0;
    if (!engine::ParseMemoReference(ref, block)) {
      ++bad;
      Add(r, LineKind::Problem,
          Fmt("record %d: memo reference \"%s\" is not a block number", recNo,
              Printable(ref).c_str()));
      continue;
    }
    if (block == 0) {
      ++bad;
      Add(r, LineKind::Problem,
          Fmt("record %d: memo reference is block 0, the memo file's header", recNo));
      continue;
    }
    if (int64_t(block) >= blocksInFile) {
      ++bad;
      Add(r, LineKind::Problem,
          Fmt("record %d: memo reference block %d lies past the end of VRN5.DBT (%lld "
              "blocks); the memo reads as empty", recNo, block,
              static_cast<long long>(blocksInFile)));
      continue;
    }
    ++checked;
    bool ended = false;
    const int64_t length = MemoLength(memo, int64_t(block) * BlockSize, ended);
    if (!ended) {
      ++bad;
      Add(r, LineKind::Problem,
          length >= MemoReadLimit
              ? Fmt("record %d: memo at block %d has no end mark within %lld bytes; only "
                    "its first %lld are read", recNo, block,
                    static_cast<long long>(MemoReadLimit),
                    static_cast<long long>(MemoReadLimit - 1))
              : Fmt("record %d: memo at block %d runs to the end of VRN5.DBT without an "
                    "end mark", recNo, block));
    }
    usedEnd = std::max(usedEnd, int64_t(block) + (length + 1) / BlockSize + 1);
  }
  Add(r, bad == 0 ? LineKind::Ok : LineKind::Note,
      Fmt("memo references: %d checked, %d without a memo (blank), %d with problems",
          checked, blank, bad));

  // The next free block must lie past every memo in use and cover the file's data: vorlan
  // appends behind the data whatever the header says, but other tools trust the header
  // and would write a new memo over the header or over memos in use.
  const int64_t wanted = std::max<int64_t>({1, usedEnd, blocksInFile});
  bool wrong = false;
  if (next < 1) {
    wrong = true;
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBT: next free block %lld is below 1; other tools would write a new "
            "memo over the header", static_cast<long long>(next)));
  } else if (next < usedEnd) {
    wrong = true;
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBT: next free block %lld, but memos in use reach to block %lld; a new "
            "memo would overwrite them", static_cast<long long>(next),
            static_cast<long long>(usedEnd - 1)));
  } else if (size > (next + 1) * BlockSize) {
    wrong = true;
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBT: next free block %lld, but the file holds data up to block %lld "
            "(an append that did not finish?); other tools would write over it",
            static_cast<long long>(next), static_cast<long long>(blocksInFile - 1)));
  } else if (next > wanted) {
    wrong = true;
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBT: next free block %lld lies past the end of the file (%lld blocks)",
            static_cast<long long>(next), static_cast<long long>(blocksInFile)));
  } else {
    Add(r, LineKind::Ok,
        Fmt("VRN5.DBT: next free block %lld lies past every memo in use and the file's "
            "data", static_cast<long long>(next)));
  }
  if (wrong && wanted <= INT32_MAX) {
    r.FixNextBlock = true;
    r.NextBlockWanted = int32_t(wanted);
  }
}

// The engine's own verdict: can vorlan open the two files?
void CheckEngineOpens(CheckResult& r) {
  engine::TablePtr table;
  int16_t code = engine::OpenTable(r.DataPath, 0, table);
  if (code != 0) {
    Add(r, LineKind::Problem,
        Fmt("the engine refuses to open VRN5.DBF: %d, %s", code, engine::DbErrorText(code)));
  } else {
    engine::CloseTable(table);
  }
  if (r.MemoPath.empty()) return;
  engine::MemoPtr memo;
  code = engine::OpenMemoFile(r.MemoPath, 0, memo);
  if (code != 0) {
    Add(r, LineKind::Problem,
        Fmt("the engine refuses to open VRN5.DBT: %d, %s", code, engine::DbErrorText(code)));
  } else {
    engine::CloseMemoFile(memo);
  }
}

}  // namespace

std::string FormatLine(const ReportLine& line) {
  switch (line.Kind) {
    case LineKind::Ok: return "ok       " + line.Text;
    case LineKind::Note: return "note     " + line.Text;
    case LineKind::Problem: return "PROBLEM  " + line.Text;
    case LineKind::Repaired: return "repaired " + line.Text;
    case LineKind::Fatal: return "cannot   " + line.Text;
  }
  return line.Text;
}

CheckResult CheckLog(const std::string& directory) {
  CheckResult r;
  const std::string dataName = Join(directory, tools::DataFileName);
  const std::string memoName = Join(directory, tools::MemoFileName);

  if (engine::PackSwitchPending(dataName)) {
    r.PackPending = true;
    Add(r, LineKind::Problem,
        "a pack switch was left half done (" + engine::PackJournalName(dataName) +
            " exists); run vorpack to complete or undo it before anything else");
  } else {
    Add(r, LineKind::Ok, "no pack switch left half done");
  }

  int16_t code = engine::ResolveFileName(dataName, r.DataPath);
  if (code != 0) {
    r.DataPath.clear();
    Add(r, LineKind::Fatal, Fmt("VRN5.DBF: %s", engine::DbErrorText(code)));
    return r;
  }
  std::string data;
  code = ReadWhole(r.DataPath, data);
  if (code != 0) {
    Add(r, LineKind::Fatal, Fmt("%s: %s", r.DataPath.c_str(), engine::DbErrorText(code)));
    return r;
  }
  if (engine::ResolveFileName(memoName, r.MemoPath) != 0) r.MemoPath.clear();

  // Header.
  if (data.size() < 32) {
    Add(r, LineKind::Fatal,
        Fmt("VRN5.DBF is %zu bytes, shorter than the 32-byte header", data.size()));
    return r;
  }
  const uint8_t version = uint8_t(data[0]);
  if ((version & 0x07) != 3) {
    Add(r, LineKind::Fatal,
        Fmt("VRN5.DBF: version byte 0x%02X is not a dBASE III data file", version));
    return r;
  }
  const int64_t count = int32_t(Le32(data, 4));
  const int64_t headerLength = Le16(data, 8);
  const int64_t recordLength = Le16(data, 10);
  const std::vector<Field> fields = ReadFields(data, size_t(headerLength));
  Add(r, LineKind::Ok,
      Fmt("VRN5.DBF: version 0x%02X, %zu fields, header length %lld, record length %lld",
          version, fields.size(), static_cast<long long>(headerLength),
          static_cast<long long>(recordLength)));

  int64_t fieldBytes = 1;
  for (const Field& f : fields) fieldBytes += f.Length;
  if (recordLength == 0 || recordLength < fieldBytes ||
      headerLength < 32 + 32 * int64_t(fields.size()) || headerLength > int64_t(data.size())) {
    Add(r, LineKind::Fatal,
        Fmt("VRN5.DBF: header length %lld and record length %lld do not fit the %zu field "
            "descriptors (%lld bytes a record) and the file's %zu bytes",
            static_cast<long long>(headerLength), static_cast<long long>(recordLength),
            fields.size(), static_cast<long long>(fieldBytes), data.size()));
    return r;
  }

  // The fields the log table has (the ones vornewlog writes).
  const std::string model = tools::EmptyLogTable(2000, 1, 1);
  const std::vector<Field> expected = ReadFields(model, model.size());
  const Field* memoField = nullptr;
  bool layoutOk = fields.size() == expected.size();
  // Names compare as the engine finds them, without regard to letter case.
  const auto sameName = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y));
           });
  };
  for (size_t i = 0; layoutOk && i < fields.size(); ++i)
    layoutOk = sameName(fields[i].Name, expected[i].Name) && fields[i].Length == expected[i].Length;
  for (const Field& f : fields)
    if (memoField == nullptr && sameName(f.Name, "MEMOFLD")) memoField = &f;
  if (layoutOk) {
    Add(r, LineKind::Ok, "VRN5.DBF: the 23 fields of the log table, in order");
  } else {
    Add(r, LineKind::Problem,
        "VRN5.DBF: the fields are not the log table's 23 (FN01 to FN17, the dates and "
        "times, MEMOFLD); vorlan will not show this file correctly");
  }

  // Record count against the file's length.
  if (count < 0) {
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBF: record count %lld is negative", static_cast<long long>(count)));
  }
  const int64_t body = int64_t(data.size()) - headerLength;
  const int64_t wholeInFile = body / recordLength;
  const int64_t present = engine::RecordsPresent(count, wholeInFile, [&](int64_t n) {
    return int(uint8_t(data[size_t(headerLength + n * recordLength)]));
  });
  if (count == present) {
    Add(r, LineKind::Ok,
        Fmt("VRN5.DBF: record count %lld matches the whole records in the file",
            static_cast<long long>(count)));
  } else {
    Add(r, LineKind::Problem,
        count > present
            ? Fmt("VRN5.DBF: the header counts %lld records, the file holds %lld whole "
                  "records (a write that did not finish?)",
                  static_cast<long long>(count), static_cast<long long>(present))
            : Fmt("VRN5.DBF: the header counts %lld records, but %lld whole records follow "
                  "the header (an append whose count was not written?)",
                  static_cast<long long>(count), static_cast<long long>(present)));
    if (present <= INT32_MAX) {
      r.FixRecordCount = true;
      r.RecordCountWanted = int32_t(present);
    }
  }

  // Each record's delete flag, and its memo reference.
  int64_t active = 0, deleted = 0, invalid = 0;
  std::vector<std::pair<int32_t, std::string>> refs;
  for (int64_t n = 1; n <= present; ++n) {
    const size_t at = size_t(headerLength + (n - 1) * recordLength);
    const uint8_t flag = uint8_t(data[at]);
    if (flag == ' ') {
      ++active;
    } else if (flag == '*') {
      ++deleted;
    } else {
      ++invalid;
      Add(r, LineKind::Problem,
          Fmt("record %lld: delete flag 0x%02X is neither a blank nor '*'; vorlan skips "
              "the record", static_cast<long long>(n), flag));
    }
    if (memoField != nullptr && flag != 0x1A)
      refs.emplace_back(int32_t(n), data.substr(at + size_t(memoField->Offset),
                                                size_t(memoField->Length)));
  }
  Add(r, invalid == 0 ? LineKind::Ok : LineKind::Note,
      Fmt("records: %lld active, %lld marked deleted, %lld with a bad delete flag",
          static_cast<long long>(active), static_cast<long long>(deleted),
          static_cast<long long>(invalid)));

  // Behind the last record: end marks (written by every append), nothing else.
  const size_t tail = size_t(headerLength + present * recordLength);
  const std::string after = data.substr(std::min(tail, data.size()));
  const size_t marks = std::min(after.find_first_not_of('\x1A'), after.size());
  if (after.empty()) {
    Add(r, LineKind::Note, "VRN5.DBF: no end mark (0x1A) behind the last record");
  } else if (marks == after.size()) {
    Add(r, LineKind::Ok, Fmt("VRN5.DBF: %zu end mark(s) behind the last record", marks));
  } else if (marks > 0) {
    Add(r, LineKind::Note,
        Fmt("VRN5.DBF: %zu end mark(s) behind the last record, then %zu byte(s) left from "
            "an earlier record", marks, after.size() - marks));
  } else {
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBF: %zu byte(s) behind the last record are left from a record that "
            "was not written whole, with no end mark before them; other dBASE readers "
            "may take them for a record", after.size()));
    r.FixEndMark = true;
    r.EndMarkAt = int64_t(tail);
  }

  // The memo file.
  if (r.MemoPath.empty()) {
    Add(r, LineKind::Problem, "VRN5.DBT is missing; no memo can be read or added");
  } else {
    std::string memo;
    code = ReadWhole(r.MemoPath, memo);
    if (code != 0) {
      Add(r, LineKind::Fatal, Fmt("%s: %s", r.MemoPath.c_str(), engine::DbErrorText(code)));
      return r;
    }
    const auto bytes = [&memo](size_t at, size_t n) {
      return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(memo.data()) + std::min(at, memo.size()),
                                      std::min(n, memo.size() - std::min(at, memo.size())));
    };
    if (engine::MemoFileKind(version, bytes(0, BlockSize), bytes(BlockSize, 4)) != 0) {
      Add(r, LineKind::Fatal,
          "VRN5.DBT is not a dBASE III memo file (dBASE IV memo blocks, or a block size "
          "other than 512 in its header); vorlan, vorpack and vorcheck leave this log as it is");
      return r;
    }
    if (memoField == nullptr)
      Add(r, LineKind::Problem, "VRN5.DBF has no MEMOFLD field; memo references not checked");
    CheckMemoFile(r, memo, refs);
  }

  // Work files of an interrupted pack.
  for (const char* name : {"Temp.DBF", "Temp.DBT", "VRN5.BAK", "VRN5.DBK"}) {
    std::string found;
    if (engine::ResolveFileName(Join(directory, name), found) == 0)
      Add(r, LineKind::Note,
          found + " is left over from a pack; vorpack removes it on its next run");
  }

  CheckEngineOpens(r);
  return r;
}

namespace {

// Copies path to the first free name of path + ".before-repair" (".1", ".2" ...),
// synced before it counts. Gives the copy's name, or empty with why.
std::string KeepCopy(const std::string& path, std::string& why) {
  std::string bytes;
  int16_t code = ReadWhole(path, bytes);
  if (code != 0) {
    why = path + ": " + engine::DbErrorText(code);
    return {};
  }
  for (int i = 0; i < 1000; ++i) {
    std::string name = path;
    name += ".before-repair";
    if (i > 0) {
      name += '.';
      name += std::to_string(i);
    }
    int fd = engine::ActiveFileSeam().Open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                                           0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      why = name + ": " + engine::DbErrorText(engine::CodeFromErrno(errno));
      return {};
    }
    engine::OsFile copy;
    copy.Fd = fd;
    copy.Path = name;
    code = engine::FileWrite(copy, 0, bytes.data(), bytes.size());
    if (code == 0) code = engine::FileSync(copy);
    const int16_t closed = engine::FileClose(copy);
    if (code == 0) code = closed;
    if (code != 0) {
      why = name + ": " + engine::DbErrorText(code);
      engine::ActiveFileSeam().Unlink(name.c_str());
      return {};
    }
    return name;
  }
  why = path + ": no free name for the copy";
  return {};
}

// Writes each patch (offset, bytes) into path after keeping a copy of it.
bool PatchBytes(CheckResult& r, const std::string& path,
                const std::vector<std::pair<int64_t, std::string>>& patches,
                const std::string& what) {
  std::string why;
  const std::string copy = KeepCopy(path, why);
  if (copy.empty()) {
    Add(r, LineKind::Fatal, "repair not made (" + what + "): no copy could be kept: " + why);
    return false;
  }
  engine::OsFile file;
  int16_t code = engine::FileOpen(path, file);
  if (code == 0) {
    for (const auto& [offset, bytes] : patches) {
      if (code == 0) code = engine::FileWrite(file, offset, bytes.data(), bytes.size());
    }
    if (code == 0) code = engine::FileSync(file);
    const int16_t closed = engine::FileClose(file);
    if (code == 0) code = closed;
  }
  if (code != 0) {
    Add(r, LineKind::Fatal,
        Fmt("repair failed (%s): %s; the copy %s holds the file as it was", what.c_str(),
            engine::DbErrorText(code), copy.c_str()));
    return false;
  }
  Add(r, LineKind::Repaired, what + "; the file as it was is kept in " + copy);
  return true;
}

std::string Le32Bytes(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char(value >> (8 * i));
  return bytes;
}

}  // namespace

bool RepairLog(CheckResult& r) {
  // The data file's changes go in together, behind one copy.
  std::vector<std::pair<int64_t, std::string>> dataPatches;
  std::string what;
  if (r.FixRecordCount) {
    dataPatches.emplace_back(4, Le32Bytes(uint32_t(r.RecordCountWanted)));
    what = Fmt("VRN5.DBF: record count set to %d", r.RecordCountWanted);
  }
  if (r.FixEndMark) {
    dataPatches.emplace_back(r.EndMarkAt, std::string(1, '\x1A'));
    what += std::string(what.empty() ? "VRN5.DBF: " : ", ") +
            "end mark written behind the last whole record";
  }
  bool ok = dataPatches.empty() || PatchBytes(r, r.DataPath, dataPatches, what);
  if (ok && r.FixNextBlock)
    ok = PatchBytes(r, r.MemoPath, {{0, Le32Bytes(uint32_t(r.NextBlockWanted))}},
                    Fmt("VRN5.DBT: next free block set to %d", r.NextBlockWanted));
  return ok;
}

int RunCheck(const std::string& directory, bool repair, std::string& out) {
  auto emit = [&out](const CheckResult& r, size_t from) {
    for (size_t i = from; i < r.Lines.size(); ++i) out += FormatLine(r.Lines[i]) + "\n";
  };
  const std::string dataName = Join(directory, tools::DataFileName);
  engine::LogGuard guard;
  const int16_t claim = engine::ClaimLogAlone(dataName, guard);
  if (claim == engine::ErrLockViolation) {
    out += "cannot   the log is in use (vorlan, vorpack or another vorcheck has it open); "
           "run vorcheck when nobody uses it\n";
    return ExitCouldNotCheck;
  }
  if (claim != 0 && claim != engine::ErrFileNotFound) {
    out += Fmt("cannot   VRN5.DBF: %s\n", engine::DbErrorText(claim));
    return ExitCouldNotCheck;
  }

  CheckResult r = CheckLog(directory);
  emit(r, 0);
  int code = r.CouldNotCheck ? ExitCouldNotCheck : r.Problems > 0 ? ExitProblems : ExitClean;
  if (repair && code == ExitProblems) {
    if (r.PackPending) {
      out += "cannot   no repair while a pack switch is half done: run vorpack first\n";
    } else if (!r.FixRecordCount && !r.FixEndMark && !r.FixNextBlock) {
      out += "note     none of these problems has a safe repair; nothing was changed\n";
    } else {
      CheckResult done = r;
      done.Lines.clear();
      const bool repaired = RepairLog(done);
      emit(done, 0);
      if (!repaired) {
        code = ExitCouldNotCheck;
      } else {
        CheckResult again = CheckLog(directory);
        out += "--- after the repair:\n";
        emit(again, 0);
        code = again.CouldNotCheck ? ExitCouldNotCheck
                                   : again.Problems > 0 ? ExitProblems : ExitClean;
        r.Problems = again.Problems;
      }
    }
  }
  out += code == ExitClean ? "result: clean\n"
         : code == ExitProblems
             ? Fmt("result: %d problem(s) found%s\n", r.Problems,
                   repair || (!r.FixRecordCount && !r.FixEndMark && !r.FixNextBlock)
                       ? ""
                       : " (vorcheck --repair makes the safe repairs)")
             : std::string("result: could not check\n");
  engine::ReleaseLogGuard(guard);
  return code;
}

}  // namespace checker
