// Writes an empty log: the data file's header and descriptors, and a new memo file.
#include "db/new_log.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "engine/db_errors.h"
#include "engine/dbt_file.h"
#include "engine/file_seam.h"

namespace tools {

namespace {

struct FieldSpec {
  const char* Name;
  uint8_t Length;
};

constexpr std::array<FieldSpec, 23> LogFields = {{
    {"FN01", 22}, {"FN02", 12}, {"FN03", 7}, {"FN04", 23}, {"FN05", 23}, {"FN06", 31},
    {"FN07", 25}, {"FN08", 10}, {"FN09", 20}, {"FN10", 19}, {"FN11", 27}, {"FN12", 27},
    {"FN13", 26}, {"FN14", 24}, {"FN15", 52}, {"FN16", 1}, {"FN17", 40},
    {"STARTDATE", 8}, {"STARTTIME", 5}, {"STOPDATE", 8}, {"STOPTIME", 5},
    {"ELAPSETIME", 5}, {"MEMOFLD", 10},
}};

std::string Join(std::string_view dir, const char* name) {
  std::string path(dir.empty() ? "." : dir);
  if (path.back() != '/') path += '/';
  return path + name;
}

}  // namespace

std::string EmptyLogTable(int year, int month, int day) {
  const int headerLength = 32 + 32 * int(LogFields.size()) + 1;
  int recordLength = 1;
  for (const FieldSpec& f : LogFields) recordLength += f.Length;

  std::string b(size_t(headerLength) + 1, '\0');
  b[0] = char(0x83);
  b[1] = char(year - 1900);
  b[2] = char(month);
  b[3] = char(day);
  // Bytes 4-7: record count 0.
  b[8] = char(headerLength & 0xFF);
  b[9] = char(headerLength >> 8);
  b[10] = char(recordLength & 0xFF);
  b[11] = char(recordLength >> 8);
  b[29] = char(0x01);  // language driver: code page 437
  for (size_t i = 0; i < LogFields.size(); ++i) {
    char* d = b.data() + 32 + 32 * i;
    std::memcpy(d, LogFields[i].Name, std::strlen(LogFields[i].Name));
    d[11] = i + 1 == LogFields.size() ? 'M' : 'C';
    d[16] = char(LogFields[i].Length);
  }
  b[size_t(headerLength) - 1] = char(0x0D);
  b[size_t(headerLength)] = char(0x1A);
  return b;
}

int16_t CreateEmptyLog(std::string_view directory, std::string& why) {
  const std::string data = Join(directory, DataFileName);
  const std::string memo = Join(directory, MemoFileName);
  for (const std::string& path : {data, memo}) {
    std::string found;
    int16_t code = engine::ResolveFileName(path, found);
    if (code == 0) {
      why = found + " already exists; not overwriting it";
      return engine::ErrAccessDenied;
    }
    if (code != engine::ErrFileNotFound) {
      why = path + ": " + engine::DbErrorText(code);
      return code;
    }
  }

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string bytes = EmptyLogTable(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);

  // O_EXCL: a file that appeared since the check above is still never overwritten.
  int fd = engine::ActiveFileSeam().Open(data.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int16_t code = engine::CodeFromErrno(errno);
    why = data + ": " + (errno == EEXIST ? "already exists; not overwriting it"
                                         : engine::DbErrorText(code));
    return code;
  }
  engine::OsFile file;
  file.Fd = fd;
  file.Path = data;
  int16_t code = engine::FileWrite(file, 0, bytes.data(), bytes.size());
  if (code == 0) code = engine::FileSync(file);
  int16_t closeCode = engine::FileClose(file);
  if (code == 0) code = closeCode;
  if (code == 0) {
    code = engine::CreateMemoFile(memo);
    if (code != 0) why = memo + ": " + engine::DbErrorText(code);
  } else {
    why = data + ": " + engine::DbErrorText(code);
  }
  if (code != 0) {
    engine::ActiveFileSeam().Unlink(data.c_str());  // leave no half-made log behind
    return code;
  }
  return 0;
}

}  // namespace tools
