// Telling a dBASE III memo file from a dBASE IV one (memo_kind.h).
#include "engine/memo_kind.h"

#include <cstring>

namespace engine {

namespace {

constexpr size_t BlockSizeAt = 20;
constexpr uint8_t Dbase4BlockMark[4] = {0xFF, 0xFF, 0x08, 0x00};

}  // namespace

int16_t MemoFileKind(uint8_t version, std::span<const uint8_t> head,
                     std::span<const uint8_t> block1) {
  const uint32_t blockSize =
      head.size() >= BlockSizeAt + 2 ? uint32_t(head[BlockSizeAt] | head[BlockSizeAt + 1] << 8) : 0;
  if (blockSize != 0 && blockSize != uint32_t(MemoBlockSize)) return ErrNotDbase3Memo;
  if (version != Dbase4WithMemo) return 0;
  if (block1.size() >= sizeof Dbase4BlockMark &&
      std::memcmp(block1.data(), Dbase4BlockMark, sizeof Dbase4BlockMark) == 0)
    return ErrNotDbase3Memo;
  // No memo written yet (block 1 missing, or only end marks or NULs): only the header can
  // tell, and a dBASE IV header gives its block size.
  bool noMemo = true;
  for (uint8_t c : block1) noMemo = noMemo && (c == MemoEndMark || c == 0);
  if (noMemo && blockSize == uint32_t(MemoBlockSize)) return ErrNotDbase3Memo;
  return 0;
}

int16_t CheckMemoFileKind(const DbfTable* table, const DbtFile* memo) {
  if (table == nullptr || table->Marker != TableOpenMark || memo == nullptr) return ErrNotOpen;
  uint8_t head[BlockSizeAt + 2] = {};
  size_t gotHead = 0;
  int16_t code = FileRead(memo->File, 0, head, sizeof head, gotHead);
  if (code != 0) return code;
  uint8_t block1[MemoBlockSize] = {};
  size_t gotBlock = 0;
  // A memo's first four bytes tell the kind; a new file's block 1 is its end mark or nothing.
  code = FileRead(memo->File, MemoBlockSize, block1, sizeof Dbase4BlockMark, gotBlock);
  if (code != 0) return code;
  return MemoFileKind(table->Header[0], {head, gotHead}, {block1, gotBlock});
}

}  // namespace engine
