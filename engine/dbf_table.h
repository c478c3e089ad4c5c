// The data file: the DbfTable handle and every operation on it.
//
// A handle is absent (null) or open (Marker == TableOpenMark) from a successful OpenTable
// until a successful CloseTable. Every operation on an absent or not-open handle returns
// ErrNotOpen (506). Record images are byte spans of at least the table's record length
// (RecordLength()); a shorter span gives ErrBufferTooSmall (556) and touches nothing.
// Field texts are code-page-437 bytes, exchanged raw (no type conversion).
//
// Implemented in table_open.cpp (open, close, descriptors, directory), field_hash.cpp
// (the eight hash methods), record_access.cpp (records and the read buffer) and
// field_access.cpp (field lookup and access).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/db_errors.h"
#include "engine/engine_settings.h"
#include "engine/file_seam.h"

namespace engine {

// Record status, given with every read.
inline constexpr int16_t StatusActive = 0;    // delete flag is a blank
inline constexpr int16_t StatusDeleted = 1;   // delete flag is '*'
inline constexpr int16_t StatusInvalid = -1;  // any other first byte, or no such record

// ShareFlags values.
inline constexpr uint8_t ShareSingle = 0x01;
inline constexpr uint8_t ShareMode1 = 0x20;
inline constexpr uint8_t ShareMode2 = 0x40;

// LockFlags bit of a table handle that holds the table lock.
inline constexpr uint8_t TableLockHeld = 0x02;

inline constexpr int HeaderSize = 32;

struct FieldDescriptor {
  std::string Name;      // at most 10 characters, as the file spells it
  char Type = 0;         // type letter
  uint8_t Length = 0;    // bytes in the record
  uint8_t Decimals = 0;  // for type N, else 0
};

struct DbfTable {
  int16_t Marker = 0;     // TableOpenMark while open
  OsFile File;
  int32_t RecCount = 0;   // working record count
  int32_t CurrentRec = 0; // record last read or written
  uint8_t LockFlags = 0;  // TableLockHeld
  uint8_t ShareFlags = 0; // ShareSingle, ShareMode1 or ShareMode2
  std::array<uint16_t, HashSlotCount> HashTable{};
  uint8_t HashMethod = 0; // 1..8, 0 while none is chosen (no fields)
  std::vector<FieldDescriptor> FieldDir;
  std::vector<uint16_t> FieldOffsets;
  // Each directory name as two little-endian words, NUL-padded (bytes 0-7; bytes 8-9 and
  // the length in the top byte): a lookup compares a name in two word compares.
  std::vector<std::array<uint64_t, 2>> FieldKeys;
  uint8_t FieldCount = 0;
  // This open's own number (OpenTable counts the opens of the process; never 0): a caller
  // that keeps what FindField answered knows by it that the directory is still the same.
  uint64_t OpenNumber = 0;
  bool HeaderDirty = false;  // Header holds a change the file does not have yet
  // The file was last seen holding every record up to this count (CheckRecordCount, or an
  // append of this handle); -1 before any check.
  int32_t CheckedCount = -1;
  std::array<uint8_t, HeaderSize> Header{};

  // Read buffer: BufCapacity consecutive records starting at BufFirst, BufCount held.
  std::vector<uint8_t> ReadBuffer;
  uint8_t BufStrategy = BufferForward;
  int32_t BufCapacity = 0;
  int32_t BufFirst = 1;
  int32_t BufLast = 0;
  int32_t BufCount = 0;
  uint32_t BufSize = 0;      // RecordLength() * BufCapacity
  bool BufDirty = false;

  std::vector<uint8_t> Scratch;  // work space of the record operations

  ~DbfTable();  // closes a file still open, writing nothing

  // Scratch grown to n bytes; null when memory is short.
  uint8_t* ScratchRecord(size_t n);

  uint16_t HeaderLength() const { return uint16_t(Header[8] | Header[9] << 8); }
  uint16_t RecordLength() const { return uint16_t(Header[10] | Header[11] << 8); }
  int32_t HeaderRecCount() const;
};

using TablePtr = std::unique_ptr<DbfTable>;

// --- Open and close (table_open.cpp) ---

// Opens the data file name (found without regard to letter case) in mode 0 (single
// user), 1 or 2 (shared: the header is read under the table lock). On success table
// holds the new open handle; on failure it holds none. Codes: file-system codes,
// ErrShortHeader, ErrBadVersion, ErrBadRecordCount, ErrBadRecordLength, ErrBadFieldLength,
// ErrBadHeaderLength, ErrTooManyFields, ErrNoMemory.
int16_t OpenTable(std::string_view name, int16_t mode, TablePtr& table);

// Writes back a header change the file does not hold yet and a dirty read buffer, then
// closes. On success table holds no handle; when a write fails the handle stays open and
// intact so the caller may retry. ErrNotOpen for an absent handle.
int16_t CloseTable(TablePtr& table);

// Reads the field descriptors from byte 32 up to the 0x0D terminator or the end of the
// file into directory (at most LargestFieldCount entries; more give ErrTooManyFields,
// a field of length 0 ErrBadFieldLength). Also gives the record length and the header's
// last-update date. Used by OpenTable.
int16_t ReadFieldDescriptors(DbfTable* table, uint16_t& recordLength, uint8_t& day,
                             uint8_t& month, uint8_t& year, uint8_t& count,
                             std::vector<FieldDescriptor>& directory);

// Reads the descriptors, checks them against the header, computes the field offsets and
// builds the field-name hash over the names folded to upper case with the
// least-colliding of the eight methods (ties to the lower method). Used by OpenTable.
int16_t BuildFieldDirectory(DbfTable* table);

// Makes everything written so far durable (fdatasync).
int16_t SyncTable(DbfTable* table);

// --- Field-name hash (field_hash.cpp) ---

// Hash of name (at most 10 bytes used) with method 1..8: the signed remainder modulo
// HashModulus, before the absolute value is taken. Method 0 or > 8 gives 0.
int32_t HashFieldName(std::string_view name, int method);

// --- Records (record_access.cpp) ---

// Reads record n into record and gives its status. n outside 1..RecCount: ErrRecordRange
// with a zero-filled record and StatusInvalid. A failed file read leaves record as it was.
int16_t GetRecord(DbfTable* table, int32_t n, std::span<uint8_t> record, int16_t& status);

// Writes record n, 1..RecCount + 1; never changes RecCount. ErrRecordRange outside.
// A failed write drops the read buffer window, so the next read comes from the file.
int16_t PutRecord(DbfTable* table, int32_t n, std::span<const uint8_t> record);

// position AppendMark appends behind the last record (five 0x1A bytes behind it, header
// rewritten); 1..RecCount inserts before that record. ErrInsertRange otherwise. An
// append whose header write fails leaves RecCount and the header copy as they were, and
// ends the file at the count again as WithdrawLastRecord does.
// ErrCountPastEnd refuses an append to a file shorter than its count says (the record
// would land behind a hole).
int16_t AddRecord(DbfTable* table, int32_t position, std::span<const uint8_t> record);

// ErrCountPastEnd when the file is shorter than its record count says (an append would
// land behind a hole), else 0. AddRecord checks it itself; a caller may check first.
// sizeNow: the file's size as the caller has just learnt it under the table lock, with
// nothing written since (so no status call is needed), or -1 to ask the file.
int16_t CheckRecordCount(DbfTable* table, int64_t sizeNow = -1);

// Takes the last record out of the count again: RecCount - 1, header written, then an end
// mark over the record's flag and the file cut behind it (when only that record and its
// end marks follow), so that its bytes never read as a record behind the count. For an
// append whose sync failed, under the same lock. ErrRecordRange on an empty table; a
// failed header write leaves the handle as it was; a failure after it leaves the count
// lowered and gives its code.
int16_t WithdrawLastRecord(DbfTable* table);

// Sets the delete flag of record n to '*' and writes it.
int16_t MarkRecordDeleted(DbfTable* table, int32_t n);

// Re-reads the header and takes RecCount from it. A header that no longer matches the
// open directory (other header or record length, bad version, negative count) gives
// ErrHeaderChanged / ErrBadVersion / ErrBadRecordCount and leaves the handle unchanged.
int16_t RefreshHeader(DbfTable* table);

// Sets up the read buffer (capacity from records, or from bytes, at least one record)
// and fills it from record 1. Called by OpenTable with the engine settings.
int16_t SetupReadBuffer(DbfTable* table, int32_t records, int32_t bytes, uint8_t strategy);

// Packer only: removes record n for good, moving the later records down; a removal that
// moves records ends the file with one 0x1A behind the last record. ErrInsertRange.
int16_t RemoveRecord(DbfTable* table, int32_t n);
// Packer only: writes the header copy at offset 0.
int16_t WriteHeader(DbfTable* table);

// --- Fields (field_access.cpp) ---

// Finds a field by name (first 10 characters), without regard to the letter case of
// either name: "fn01" finds a field the file calls FN01, and "FN01" one it calls fn01. Gives type, length, decimals, offset in the record and the
// 1-based field number; fieldNumber is 0 and the code ErrFieldNotFound when not found.
int16_t FindField(const DbfTable* table, std::string_view name, char& type, uint16_t& length,
                  uint16_t& decimals, uint16_t& offset, uint16_t& fieldNumber);

// value = the field's bytes of record, trailing blanks included; empty and
// ErrFieldNotFound when there is no such field.
int16_t GetField(const DbfTable* table, std::string_view name, char& type,
                 std::span<const uint8_t> record, std::string& value);

// Blank-fills the field in record and copies in the first Length bytes of value.
// ErrFieldNotFound leaves record untouched.
int16_t PutField(const DbfTable* table, std::string_view name, char& type,
                 std::span<uint8_t> record, std::string_view value);

}  // namespace engine
