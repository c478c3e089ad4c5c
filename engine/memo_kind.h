// Whether a memo file is a dBASE III one, the only kind the engine reads and writes.
//
// dBASE IV memo files share the extension and the header's first word but not the rest:
// their header gives the block size in bytes 20-21 (512 or another size the tool chose),
// and each memo block starts FF FF 08 00 followed by the text's length. Read as dBASE III
// memos they come out as three bytes; a dBASE III memo appended to one, or a pack that
// rewrites it, breaks it for the tools that wrote it. A data file of version 0x8B (dBASE
// IV, with memo) goes with either kind: other tools pair it with plain dBASE III memos.
//
// A memo file is not a dBASE III one (ErrNotDbase3Memo) when
// - its header's block-size word (bytes 20-21, little-endian) is neither 0, as dBASE III
//   writers leave it, nor 512; or
// - the data file's version byte is 0x8B and block 1 starts FF FF 08 00, or the file holds
//   no memo block yet and its header gives the block size 512 (an empty dBASE IV file).
#pragma once

#include <cstdint>
#include <span>

#include "engine/dbf_table.h"
#include "engine/dbt_file.h"

namespace engine {

inline constexpr uint8_t Dbase4WithMemo = 0x8B;

// The rule above on bytes: version, the data file's first byte; head, the memo file's
// first bytes (as many as it has, up to 512 and more); block1, the bytes of block 1 (as
// many as the file has, none when it ends before). 0 or ErrNotDbase3Memo.
int16_t MemoFileKind(uint8_t version, std::span<const uint8_t> head,
                     std::span<const uint8_t> block1);

// The same rule on the open files: reads the memo header and the start of block 1 through
// memo's file. 0, ErrNotDbase3Memo, ErrNotOpen, or a file-system code.
int16_t CheckMemoFileKind(const DbfTable* table, const DbtFile* memo);

}  // namespace engine
