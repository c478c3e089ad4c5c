// The two files a pack builds: the new data file and the new memo file, each written
// front to back through a buffer of its own, so that a pack reads and writes every byte
// once whatever the log's size, in a fixed amount of memory.
//
// PackedMemoFile lays its memos out exactly as AppendMemo does on a memo file just made
// by CreateMemoFile: the header block with the next free block, each text from a block
// boundary followed by two 0x1A bytes, the next text (length + 1) / 512 + 1 blocks on,
// the unwritten rest of a block zero; a file without memos is CreateMemoFile's 513 bytes.
//
// Every operation returns 0 or a file-system code (a write that failed, a full disk).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_seam.h"
#include "engine/folder_files.h"

namespace packer {

// A file written front to back: Put appends bytes, PutAt jumps forward (the gap is
// zeros). Created in the log's folder, only where no entry of its name exists, readable
// by its owner alone until the pass gives it the old file's owner and mode.
struct PackOutput {
  engine::OsFile File;
  std::vector<std::uint8_t> Buffer;
  std::int64_t BufferStart = 0;  // file offset of Buffer[0]
  std::int64_t End = 0;          // bytes written so far, buffered ones included
};

std::int16_t CreateOutput(PackOutput& out, const engine::OsFolder& folder, std::string_view name,
                          std::size_t bufferBytes);
std::int16_t Put(PackOutput& out, std::span<const std::uint8_t> bytes);
// Zeros up to offset (not below End), then the bytes.
std::int16_t PutAt(PackOutput& out, std::int64_t offset, std::span<const std::uint8_t> bytes);
std::int16_t FlushOutput(PackOutput& out);
// Flushes, optionally syncs, and closes; the file is closed whatever happens.
std::int16_t FinishOutput(PackOutput& out, bool sync);
// Closes without flushing (a pack given up).
void AbandonOutput(PackOutput& out);

struct PackedMemoFile {
  PackOutput Out;
  std::int32_t NextBlock = 1;
};

std::int16_t CreatePackedMemoFile(PackedMemoFile& memo, const engine::OsFolder& folder,
                                  std::string_view name, std::size_t bufferBytes);
// Adds a text (up to its first NUL or 0x1A, at most MaxMemoSize - 1 bytes) as AppendMemo
// would, and gives its reference.
std::int16_t AddPackedMemo(PackedMemoFile& memo, std::span<const std::uint8_t> text,
                           std::string& reference);
// The same for a text already cut at its end (no NUL or 0x1A in it, at most
// MaxMemoSize - 1 bytes): the pass's road, which found the end once.
std::int16_t AddPackedText(PackedMemoFile& memo, std::span<const std::uint8_t> text,
                           std::string& reference);
// Adds a memo read straight from a memo file, from offset (its first byte) up to its
// first NUL or 0x1A or the file's end, however long: a memo another dBASE program wrote
// past MaxMemoSize - 1 bytes is carried over whole. Reads in small chunks; laid out as
// AddPackedMemo lays out a text.
std::int16_t AddPackedMemoFrom(PackedMemoFile& memo, const engine::OsFile& from,
                               std::int64_t offset, std::string& reference);
// Writes the header block (next free block), flushes, syncs when asked, closes.
std::int16_t FinishPackedMemoFile(PackedMemoFile& memo, bool sync);

}  // namespace packer
