#include "vorlan/record_display.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace door {

const FieldPlace kLabelPlaces[kFieldLabelCount] = {
    {3, 3}, {3, 40}, {3, 68}, {4, 3}, {4, 41}, {5, 3}, {5, 42}, {6, 3},
    {6, 20}, {6, 52}, {7, 3}, {7, 42}, {8, 3}, {8, 42}, {9, 3}, {9, 66}};

const FieldPlace kValuePlaces[kFieldLabelCount] = {
    {3, 16}, {3, 54}, {3, 72}, {4, 16}, {4, 56}, {5, 9}, {5, 54}, {6, 8},
    {6, 30}, {6, 60}, {7, 13}, {7, 52}, {8, 14}, {8, 55}, {9, 12}, {9, 76}};


void DrawFieldLabels(const Session& s, vor::ScreenKit& kit) {
  for (int i = 0; i < kFieldLabelCount; ++i)
    vor::WriteAt(kit, s.FieldLabels[i], kLabelPlaces[i].row, kLabelPlaces[i].col,
                 s.HighlightAttr);
}

void DrawFieldValues(const Session& s, vor::ScreenKit& kit) {
  const LogEntry& e = s.WorkingEntry;
  if (s.SearchMode || s.BrowseMode) {
    vor::WriteAt(kit, e[STARTDATE], 2, 10, s.NormalAttr);
    vor::WriteAt(kit, e[STARTTIME], 2, 21, s.NormalAttr);
    vor::WriteAt(kit, e[STOPDATE], 2, 34, s.NormalAttr);
    vor::WriteAt(kit, e[STOPTIME], 2, 45, s.NormalAttr);
    vor::WriteAt(kit, e[ELAPSETIME], 2, 57, s.NormalAttr);
  }
  for (int i = 0; i < kFieldLabelCount - 1; ++i)
    vor::WriteAt(kit, e.Value[i], kValuePlaces[i].row, kValuePlaces[i].col, s.NormalAttr);
  vor::WriteAt(kit, s.YesNoFlag ? "YES" : "NO ", kValuePlaces[FN16].row, kValuePlaces[FN16].col,
               s.NormalAttr);
}

namespace {

// Whether any byte of the word is 0, CR or 0x1A (exact as a yes or no).
inline bool HasLineStop(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  auto hasZero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  return hasZero(w) || hasZero(w ^ (ones * 13)) || hasZero(w ^ (ones * 0x1A));
}

inline bool IsLineStop(std::uint8_t c) { return c == 13 || c == 0 || c == 0x1A; }

}  // namespace

void NextMemoLine(DbLayer& db) {
  const std::vector<std::uint8_t>& text = db.MemoText;
  const std::size_t size = text.size();
  const std::uint8_t* bytes = text.data();
  // The line runs to the first CR, NUL or 0x1A (or the buffer's end), eight bytes at a
  // time where none of them can be one.
  std::size_t end = std::min(db.MemoCursor, size);
  while (end + 8 <= size) {
    std::uint64_t w;
    std::memcpy(&w, bytes + end, 8);
    if (HasLineStop(w)) break;
    end += 8;
  }
  while (end < size && !IsLineStop(bytes[end])) ++end;
  if (end > db.MemoCursor && db.MemoLine.size() < kMemoLineWidth) {
    const std::size_t n = std::min(end - db.MemoCursor, kMemoLineWidth - db.MemoLine.size());
    db.MemoLine.append(reinterpret_cast<const char*>(bytes + db.MemoCursor), n);
  }
  db.MemoCursor = std::max(db.MemoCursor, end);
  if (end >= size || bytes[end] != 13) {
    db.MemoEnd = true;
    return;
  }
  // The byte after the CR is skipped only when it is the line feed: a lone CR before the
  // end mark must not carry the reader past the memo's end.
  ++db.MemoCursor;
  if (db.MemoCursor < size && bytes[db.MemoCursor] == 10) ++db.MemoCursor;
}

void ClearMemoArea(const Session& s, vor::ScreenKit& kit) {
  const std::string blanks(78, ' ');
  for (int row = 11; row <= 20; ++row) vor::WriteAt(kit, blanks, row, 2, s.NormalAttr);
}

void ShowMemoPreview(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  db.MemoRef = s.WorkingEntry[MEMOFLD];
  ReadMemo(db, kit);
  ClearMemoArea(s, kit);
  db.MemoCursor = 0;
  db.MemoEnd = false;
  for (int row = 11; row <= 20; ++row) {
    db.MemoLine.clear();
    NextMemoLine(db);
    vor::WriteAt(kit, db.MemoLine, row, 3, s.NormalAttr);
    if (db.MemoEnd) break;
  }
}

}  // namespace door
