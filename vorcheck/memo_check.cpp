// The memo file's part of the check (see check_parts.h): its header block, each memo
// reference (a block number inside the file, a memo there that ends), and the next free
// block against the file's length and the blocks in use.
#include <algorithm>
#include <cstring>

#include "engine/db_errors.h"
#include "engine/dbt_file.h"
#include "engine/engine_settings.h"
#include "vorcheck/check_parts.h"

namespace checker::detail {

namespace {

constexpr size_t ScanBytes = size_t(256) << 10;

// The first end byte (0x1A or NUL) in [b, b + n), or n.
size_t FirstEnd(const uint8_t* b, size_t n) {
  const void* mark = std::memchr(b, engine::MemoEndMark, n);
  const size_t m = mark == nullptr ? n : size_t(static_cast<const uint8_t*>(mark) - b);
  const void* nul = std::memchr(b, 0, m);
  return nul == nullptr ? m : size_t(static_cast<const uint8_t*>(nul) - b);
}

// Where the memo starting at byte start ends: the offset of its first end byte (ended),
// or the file's end when there is none (not ended). What this scan and earlier ones
// found is kept in m, so that memos read again (or a run with no end byte) are not read
// twice. False when the file could not be read.
bool FindMemoEnd(MemoCheck& m, int64_t start, int64_t& end, bool& ended) {
  WindowReader& w = m.File;
  int64_t pos = start;
  end = w.Size;
  ended = false;
  for (;;) {
    if (m.ScanFrom >= 0 && pos >= m.ScanFrom && pos <= m.ScanEnd) {
      end = m.ScanEnd;
      ended = m.ScanEnded;
      break;
    }
    int64_t stop = std::min(w.Size, m.NoMarkFrom);
    if (pos >= stop) break;  // no end byte from here to the file's end
    if (m.ScanFrom > pos && m.ScanFrom < stop) stop = m.ScanFrom;
    size_t got = 0;
    const uint8_t* b = ViewSome(w, pos, size_t(std::min<int64_t>(stop - pos, int64_t(ScanBytes))), got);
    if (b == nullptr) return false;
    if (got == 0) break;
    const size_t at = FirstEnd(b, got);
    if (at < got) {
      end = pos + int64_t(at);
      ended = true;
      break;
    }
    pos += int64_t(got);
  }
  m.ScanFrom = start;
  m.ScanEnd = end;
  m.ScanEnded = ended;
  if (!ended) m.NoMarkFrom = std::min(m.NoMarkFrom, start);
  return true;
}

}  // namespace

bool CheckMemoHeader(CheckResult& r, MemoCheck& m) {
  const int64_t size = m.File.Size;
  if (size < BlockSize) {
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBT is %lld bytes, shorter than its 512-byte header block; no memo can "
            "be read or added", static_cast<long long>(size)));
    return false;
  }
  size_t got = 0;
  const uint8_t* b = View(m.File, 0, size_t(BlockSize), got);
  if (b == nullptr || got < 4) {
    Add(r, LineKind::Fatal, Fmt("%s: %s", m.File.File.Path.c_str(), engine::DbErrorText(m.File.Error)));
    return false;
  }
  m.Next = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  m.BlocksInFile = (size + BlockSize - 1) / BlockSize;
  Add(r, LineKind::Ok,
      Fmt("VRN5.DBT: %lld bytes, %lld blocks of 512, next free block %lld",
          static_cast<long long>(size), static_cast<long long>(m.BlocksInFile),
          static_cast<long long>(m.Next)));
  m.Usable = true;
  return true;
}

bool CheckMemoReference(CheckResult& r, MemoCheck& m, int64_t recNo, std::string_view ref) {
  // Every reference, of active and deleted records alike: a deleted record keeps its
  // memo until the log is packed.
  const long long n = static_cast<long long>(recNo);
  if (ref.find_first_not_of(' ') == std::string_view::npos) {
    ++m.Blank;
    return true;
  }
  int32_t block = 0;
  if (!engine::ParseMemoReference(ref, block)) {
    ++m.Bad;
    AddRecordLine(r, LineKind::Problem,
                  Fmt("record %lld: memo reference \"%s\" is not a block number", n,
                      Printable(ref).c_str()));
    return true;
  }
  if (block == 0) {
    ++m.Bad;
    AddRecordLine(r, LineKind::Problem,
                  Fmt("record %lld: memo reference is block 0, the memo file's header", n));
    return true;
  }
  if (int64_t(block) >= m.BlocksInFile) {
    ++m.Bad;
    AddRecordLine(r, LineKind::Problem,
                  Fmt("record %lld: memo reference block %d lies past the end of VRN5.DBT "
                      "(%lld blocks); the memo reads as empty", n, block,
                      static_cast<long long>(m.BlocksInFile)));
    return true;
  }
  ++m.Checked;
  const int64_t start = int64_t(block) * BlockSize;
  int64_t end = 0;
  bool ended = false;
  if (!FindMemoEnd(m, start, end, ended)) {
    Add(r, LineKind::Fatal,
        Fmt("%s: %s", m.File.File.Path.c_str(), engine::DbErrorText(m.File.Error)));
    return false;
  }
  const int64_t length = end - start;
  if (!ended) {
    ++m.Bad;
    AddRecordLine(r, LineKind::Problem,
                  Fmt("record %lld: memo at block %d runs to the end of VRN5.DBT without an "
                      "end mark", n, block));
  } else if (length >= engine::MaxMemoSize) {
    // Other dBASE programs write memos of any length; vorpack keeps them whole.
    ++m.Long;
    AddRecordLine(r, LineKind::Note,
                  Fmt("record %lld: memo at block %d is %lld bytes long; vorlan shows its "
                      "first %d bytes, other dBASE tools read it whole", n, block,
                      static_cast<long long>(length), engine::MaxMemoSize - 1));
  }
  m.UsedEnd = std::max(m.UsedEnd, int64_t(block) + (length + 1) / BlockSize + 1);
  return true;
}

void FinishMemoCheck(CheckResult& r, MemoCheck& m) {
  Add(r, m.Bad == 0 ? LineKind::Ok : LineKind::Note,
      Fmt("memo references: %lld checked, %lld without a memo (blank), %lld with problems%s",
          static_cast<long long>(m.Checked), static_cast<long long>(m.Blank),
          static_cast<long long>(m.Bad),
          m.Long == 0 ? ""
                      : Fmt(", %lld longer than the %d bytes vorlan shows",
                            static_cast<long long>(m.Long), engine::MaxMemoSize - 1)
                            .c_str()));

  // The next free block must lie past every memo in use and cover the file's data: vorlan
  // appends behind the data whatever the header says, but other tools trust the header
  // and would write a new memo over the header or over memos in use.
  const int64_t next = m.Next, size = m.File.Size, usedEnd = m.UsedEnd;
  const int64_t wanted = std::max<int64_t>({1, usedEnd, m.BlocksInFile});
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
            static_cast<long long>(next), static_cast<long long>(m.BlocksInFile - 1)));
  } else if (next > wanted) {
    wrong = true;
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBT: next free block %lld lies past the end of the file (%lld blocks)",
            static_cast<long long>(next), static_cast<long long>(m.BlocksInFile)));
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

}  // namespace checker::detail
