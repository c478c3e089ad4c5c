// The memo file: 512-byte blocks, block 0 holding the next free block number, each memo
// text starting at a block boundary and ending with 0x1A bytes. Records refer to a memo by
// its first block number, written right-aligned in 10 characters ("         1").
//
// Operations on an absent handle return ErrNotOpen (506), on a handle whose header was
// never read ErrMemoNotReady (519). Memo texts are code-page-437 bytes ending at the first
// NUL or 0x1A of the caller's buffer (or at the buffer's end), at most MaxMemoSize - 1.
#pragma once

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

// LockFlags bit of a memo handle that holds the memo lock.
inline constexpr uint8_t MemoLockHeld = 0x01;

inline constexpr int MemoRefLength = 10;
inline constexpr uint8_t MemoEndMark = 0x1A;

struct DbtFile {
  OsFile File;
  int16_t Marker = 0;      // ErrMemoNotReady while opening, TableOpenMark once ready
  int32_t NextBlock = 0;   // copy of the header's next free block
  uint8_t LockFlags = 0;   // MemoLockHeld
  uint8_t ShareFlags = 0;  // as for tables: 0x01, 0x20 or 0x40
  // Next free block this handle last checked against the file's size, or wrote itself;
  // AppendMemo checks the size again only when the header says something else.
  int32_t CheckedNextBlock = 0;
  std::vector<uint8_t> Scratch;  // a text with its end marks, kept for the next write

  ~DbtFile();  // closes a file still open
};

using MemoPtr = std::unique_ptr<DbtFile>;

// Opens the memo file name (found without regard to letter case) in mode 0, 1 or 2 and
// reads its header. On failure memo holds no handle. Codes: file-system codes,
// ErrBadMemoHeader (shorter than one block, or next free block below 1).
int16_t OpenMemoFile(std::string_view name, int16_t mode, MemoPtr& memo);

// Closes the file and releases the handle; the close's code.
int16_t CloseMemoFile(MemoPtr& memo);

// Closes and reopens the handle's file by its name and reads the header again (picks up a
// file replaced under the same name). A region lock held through the old file ends there.
// On failure the handle stays, not ready (ErrMemoNotReady for later calls).
int16_t ReopenMemoFile(DbtFile* memo);

// Writes text at the next free block (re-read from the file first) followed by two 0x1A
// bytes, gives its reference, and advances and writes the header by
// (length + 1) / 512 + 1 blocks. Puts a 0x1A into text after the bytes stored when there
// is room. A failed text write leaves NextBlock and the header unchanged. Refuses with
// ErrBadMemoHeader a file holding data past its next free block (appending would
// overwrite it).
int16_t AppendMemo(DbtFile* memo, std::span<uint8_t> text, std::string& reference);

// Writes text over the memo at reference, followed by 0x1A, and by a second 0x1A only
// where that still lies in the n / 512 + 1 blocks an n-byte text owns. The caller makes
// sure the text needs no more blocks than the old one. Reference blank, not a number or
// block 0: ErrFieldNotFound.
int16_t RewriteMemo(DbtFile* memo, std::span<uint8_t> text, std::string_view reference);

// Reads the memo at reference into buffer (at least MaxMemoSize bytes, else
// ErrBufferTooSmall). The text ends at the first 0x1A or NUL; the engine makes sure one
// of them lies within the first MaxMemoSize bytes (a memo past the end of the file reads
// as an empty text). Reference blank or not a number: ErrFieldNotFound.
int16_t GetMemo(DbtFile* memo, std::span<uint8_t> buffer, std::string_view reference);

// Creates name (or empties an existing file of that exact name) as a new memo file: the
// header with next free block 1 and one 0x1A at offset 512, 513 bytes in all.
int16_t CreateMemoFile(std::string_view name);

// Makes everything written so far durable (fdatasync).
int16_t SyncMemoFile(DbtFile* memo);

// The memo reference of a block: its number right-aligned in 10 characters.
std::string MemoReference(int32_t block);
// Reads a reference (leading blanks allowed) as a block number; false when it is blank,
// not a decimal number or out of range.
bool ParseMemoReference(std::string_view reference, int32_t& block);

}  // namespace engine
