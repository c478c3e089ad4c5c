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
  int32_t NextBlock = 0;   // copy of the header's next free block (0: none usable)
  uint8_t LockFlags = 0;   // MemoLockHeld
  uint8_t ShareFlags = 0;  // as for tables: 0x01, 0x20 or 0x40
  std::vector<uint8_t> Scratch;  // a text with its end marks, kept for the next write

  // Read-ahead (SetMemoReadAhead): Window holds WindowLength bytes of the file from byte
  // WindowAt, read in one piece; WindowToEnd when that read reached the file's end.
  bool ReadAhead = false;
  std::vector<uint8_t> Window;
  int64_t WindowAt = 0;
  size_t WindowLength = 0;
  bool WindowToEnd = false;

  ~DbtFile();  // closes a file still open
};

using MemoPtr = std::unique_ptr<DbtFile>;

// Opens the memo file name (found without regard to letter case) in mode 0, 1 or 2 and
// reads its header. A file shorter than its header or whose next free block is below 1
// still opens (NextBlock 0; its memos read as they are, AppendMemo finds its own place).
// On failure memo holds no handle. Codes: file-system codes.
int16_t OpenMemoFile(std::string_view name, int16_t mode, MemoPtr& memo);

// Closes the file and releases the handle; the close's code.
int16_t CloseMemoFile(MemoPtr& memo);

// Closes and reopens the handle's file by its name and reads the header again (picks up a
// file replaced under the same name). A region lock held through the old file ends there,
// and the handle is marked as not holding it. On failure the handle stays, not ready
// (ErrMemoNotReady for later calls).
int16_t ReopenMemoFile(DbtFile* memo);

// Writes text followed by two 0x1A bytes at the next free block (re-read from the file
// first), or behind the end of the file when the file holds data from that block on (an
// earlier append cut off before its header write), so nothing stored is ever written
// over; gives its reference and writes the header as the block after the memo's
// (length + 1) / 512 + 1 blocks. Puts a 0x1A into text after the bytes stored when there
// is room. A failed write leaves NextBlock as it was and gives no reference. Refuses
// with ErrMemoNextPastEnd a header whose next free block lies far past the end of the
// file (the memo would land behind a hole). sizeNow: the file's size as the caller has
// just learnt it under the memo lock, with nothing written since (no status call is then
// needed), or -1 to ask the file.
int16_t AppendMemo(DbtFile* memo, std::span<uint8_t> text, std::string& reference,
                   int64_t sizeNow = -1);

// Writes text and two 0x1A over the memo at reference when they fit the blocks that memo
// owns (old / 512 + 1 for a stored text of old bytes); otherwise ErrMemoNoRoom and
// nothing is written (the text needs new blocks: AppendMemo). Reference blank, not a
// number or block 0: ErrFieldNotFound.
int16_t RewriteMemo(DbtFile* memo, std::span<uint8_t> text, std::string_view reference);

// Reads the memo at reference into buffer (at least MaxMemoSize bytes, else
// ErrBufferTooSmall). The text ends at the first 0x1A or NUL; the engine makes sure one
// of them lies within the first MaxMemoSize bytes (a memo past the end of the file reads
// as an empty text). A blank reference or block 0 reads as an empty text (how other
// dBASE tools store "no memo"). Reference not a number: ErrFieldNotFound.
int16_t GetMemo(DbtFile* memo, std::span<uint8_t> buffer, std::string_view reference);

// Read-ahead for a reader that goes through the memos in ascending block order (the text
// export). While it is on, GetMemo serves a memo from a window of MemoWindowSize bytes of
// the file and reads the window again, from that memo's block, only when the memo does
// not lie within it; the texts read are the same as without it. The window is the file
// as it was when read, so it is dropped on every write and reopen through this handle and
// whenever the memo lock is taken or released (in shared use it serves only within one
// lock hold). A caller turns it on only where no other handle writes the file meanwhile
// (single use, or within one lock hold) and off when done; off frees the window. False
// when the memory cannot be had (read-ahead then stays off).
inline constexpr size_t MemoWindowSize = 512 * 1024;
bool SetMemoReadAhead(DbtFile* memo, bool on);
// Forgets what the window holds (read-ahead stays as it is).
inline void DropMemoWindow(DbtFile& memo) {
  memo.WindowLength = 0;
  memo.WindowToEnd = false;
}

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
