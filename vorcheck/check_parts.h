// The pieces of vorcheck's check (log_check.h), shared by its files: the report's
// lines, a read-only view of a file through one fixed buffer, the data file's header and
// records (data_check.cpp) and the memo file (memo_check.cpp).
//
// Both files are streamed: records are read in runs and memos block by block through a
// window of at most WindowBytes, so the check's memory does not grow with the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_seam.h"
#include "vorcheck/log_check.h"

namespace checker::detail {

inline constexpr int64_t BlockSize = 512;
inline constexpr size_t WindowBytes = size_t(1) << 20;
// Lines about single records listed of each kind (notes, problems); the rest are counted.
inline constexpr int64_t RecordLinesListed = 100;

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Add(CheckResult& r, LineKind kind, std::string text);
// A line about one record: listed while fewer than RecordLinesListed of its kind were,
// otherwise only counted (a problem still counts as one).
void AddRecordLine(CheckResult& r, LineKind kind, std::string text);
// The line that says how many record lines were left out, if any were.
void AddLeftOutLine(CheckResult& r);
std::string Join(const std::string& dir, std::string_view name);
std::string BaseName(const std::string& path);
std::string Printable(std::string_view s);

// A file read through one buffer: the window holds the bytes [At, At + Length). Reads
// that follow on from the window grow up to the buffer's size; a jump elsewhere starts
// small again, so memos out of file order do not cost a whole window each.
struct WindowReader {
  engine::OsFile File;
  int64_t Size = 0;
  std::vector<uint8_t> Buffer;
  int64_t At = 0;
  size_t Length = 0;
  size_t ReadSize = 0;
  int16_t Error = 0;  // the code of a failed read; the view gives nothing after it

  WindowReader() = default;
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;
  ~WindowReader();  // closes the file
};

// Opens path read-only (a read-only copy can be checked) and takes its size.
int16_t OpenReader(const std::string& path, WindowReader& w);
void CloseReader(WindowReader& w);
// Bytes at offset: got is min(count, what the file holds from offset), count at most
// WindowBytes; nullptr with w.Error set when a read failed.
const uint8_t* View(WindowReader& w, int64_t offset, size_t count, size_t& got);
// The same for a scan: gives what the window already holds from offset (at most count,
// at least one byte) without reading, and reads only when it holds nothing there.
const uint8_t* ViewSome(WindowReader& w, int64_t offset, size_t count, size_t& got);

// --- The data file ---

struct Field {
  std::string Name;
  char Type = 0;
  int Length = 0;
  int Offset = 0;
};

struct DataLayout {
  uint8_t Version = 0;
  int64_t Count = 0;
  int64_t HeaderLength = 0;
  int64_t RecordLength = 0;
  std::vector<Field> Fields;
  int MemoField = -1;  // index of MEMOFLD in Fields
  int64_t Present = 0; // whole records present (engine/records_present.h)
};

// The header and field descriptors, as the engine reads them; false (with a "cannot"
// line) when they do not describe records that can be read, so nothing is repaired.
bool CheckDataHeader(CheckResult& r, WindowReader& data, DataLayout& layout);
// The record count against the whole records present; sets the count repair.
bool CheckRecordCount(CheckResult& r, WindowReader& data, DataLayout& layout);
// The bytes behind the last record; sets the end-mark repair.
bool CheckTail(CheckResult& r, WindowReader& data, const DataLayout& layout);

// --- The memo file ---

struct MemoCheck {
  WindowReader File;
  bool Usable = false;  // header block read: references are checked against it
  int64_t Next = 0;
  int64_t BlocksInFile = 0;
  int64_t UsedEnd = 1;  // first block past every memo in use
  int64_t Checked = 0, Blank = 0, Bad = 0, Long = 0;
  // What earlier scans found: from ScanFrom the first end byte (0x1A or NUL) lies at
  // ScanEnd, or none up to the file's end when ScanEnded is false; and no end byte lies
  // anywhere from NoMarkFrom on. Later scans stop where they reach what is known.
  int64_t ScanFrom = -1, ScanEnd = 0;
  bool ScanEnded = false;
  int64_t NoMarkFrom = INT64_MAX;
};

// The memo file's size and header block; false when no reference can be checked
// against it (its line says why).
bool CheckMemoHeader(CheckResult& r, MemoCheck& m);
// One record's memo reference. False when the memo file could not be read.
bool CheckMemoReference(CheckResult& r, MemoCheck& m, int64_t recNo, std::string_view ref);
// The summary of the references and the next free block; sets the next-block repair.
void FinishMemoCheck(CheckResult& r, MemoCheck& m);

// --- Work files beside the log ---

// The name under which a copy is written before it is renamed into place.
std::string CopyInProgressName(const std::string& fileName);

}  // namespace checker::detail
