// Printing a record (see record_print.h).
#include "vorlan/record_print.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorlan/main_screen.h"
#include "vorlan/printer.h"
#include "vorlan/record_display.h"
#include "screen/line_editor.h"
#include "screen/text_ops.h"

namespace door {

namespace {

const char kCrLf[] = "\r\n";

inline bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The bytes from out[from] on with every control byte made a blank.
void BlankControls(std::string& out, std::size_t from) {
  for (std::size_t i = from; i < out.size(); ++i)
    if (IsControl(static_cast<unsigned char>(out[i]))) out[i] = ' ';
}

// The control bytes in [p, p + n) (without a branch per byte, so it vectorizes).
std::size_t CountControls(const char* p, std::size_t n) {
  unsigned count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    count += unsigned(c < 0x20) + unsigned(c == 0x7F);
  }
  return count;
}

}  // namespace

namespace {

// What one pass over a memo finds: where it ends (its first NUL or 0x1A, or the buffer's
// end), and whether it can go in one piece: every control byte in it is the CR LF of a
// line of at most kMemoLineWidth characters.
struct MemoShape {
  std::size_t End = 0;
  bool Whole = true;
};

MemoShape ShapeOf(const std::uint8_t* text, std::size_t size) {
  MemoShape shape;
  shape.End = size;
  std::size_t lineStart = 0;
  // A control byte at p; true when it ends the memo.
  auto control = [&](std::size_t p) {
    const std::uint8_t c = text[p];
    if (c == 0 || c == 0x1A) {
      shape.End = p;
      return true;
    }
    if (c == 13 && p + 1 < size && text[p + 1] == 10 && p - lineStart <= kMemoLineWidth)
      lineStart = p + 2;
    else if (!(c == 10 && p + 1 == lineStart))  // the LF of a CR LF taken
      shape.Whole = false;
    return false;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time; the control bytes of a text are few (its line ends).
  const __m128i low = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i controls = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, low), v),
                                          _mm_cmpeq_epi8(v, del));
    for (unsigned mask = unsigned(_mm_movemask_epi8(controls)); mask != 0; mask &= mask - 1)
      if (control(i + unsigned(__builtin_ctz(mask)))) goto found;
  }
#endif
  for (; i < size; ++i)
    if (IsControl(text[i]) && control(i)) break;
found:
  if (shape.End - std::min(lineStart, shape.End) > kMemoLineWidth) shape.Whole = false;
  return shape;
}

}  // namespace

void AppendMemoLines(DbLayer& db, std::string& out) {
  const std::uint8_t* text = db.MemoText.data();
  const MemoShape shape = ShapeOf(text, db.MemoText.size());
  const std::size_t end = shape.End;
  const bool whole = shape.Whole;
  db.MemoCursor = end;
  db.MemoEnd = true;
  db.MemoLine.clear();

  if (whole) {
    out.append(reinterpret_cast<const char*>(text), end);
    out += kCrLf;
    return;
  }
  for (std::size_t at = 0;;) {
    const void* cr = std::memchr(text + at, 13, end - at);
    const std::size_t stop = cr ? std::size_t(static_cast<const std::uint8_t*>(cr) - text) : end;
    const std::size_t from = out.size();
    out.append(reinterpret_cast<const char*>(text + at), std::min(stop - at, kMemoLineWidth));
    BlankControls(out, from);
    out += kCrLf;
    if (stop == end) break;
    // The byte after the CR is skipped only when it is the line feed.
    at = stop + 1 < end && text[stop + 1] == 10 ? stop + 2 : stop + 1;
  }
}

BlockLayout MakeBlockLayout(const Session& s, std::string_view separator) {
  BlockLayout l;
  std::string& t = l.Text;
  // A value's place, filled with blanks to its field's width.
  auto hole = [&](LogField f) {
    l.Holes.push_back({t.size(), f});
    t.append(LogEntry::Capacity(f), ' ');
  };
  auto labelled = [&](LogField f) {
    t += s.FieldLabels[f];
    hole(f);
  };
  // Label and value pairs joined by two blanks, as one line.
  auto pairs = [&](std::initializer_list<LogField> fields) {
    bool first = true;
    for (LogField f : fields) {
      if (!first) t += "  ";
      first = false;
      labelled(f);
    }
    t += kCrLf;
  };
  t += "Start: ";
  hole(STARTDATE);
  t += "    ";
  hole(STARTTIME);
  t += "   Stop: ";
  hole(STOPDATE);
  t += "    ";
  hole(STOPTIME);
  t += "   ET: ";
  hole(ELAPSETIME);
  t += kCrLf;
  pairs({FN01, FN02, FN03});
  pairs({FN04, FN05});
  pairs({FN06, FN07});
  pairs({FN08, FN09, FN10});
  pairs({FN11, FN12});
  pairs({FN13, FN14});
  labelled(FN15);
  t += "  ";
  t += s.FieldLabels[FN16];
  l.ClosedAt = t.size();
  t += "NO ";
  t += kCrLf;
  t += separator;
  t += kCrLf;
  l.Controls = CountControls(t.data(), t.size());
  return l;
}

void AppendBlock(const BlockLayout& layout, const LogEntry& e, DbLayer& db, vor::ScreenKit& kit,
                 std::string& out) {
  out += "Record Number: ";
  vor::AppendRightAligned(out, static_cast<long>(db.CurrentRecNo), 4);
  out += kCrLf;

  const std::size_t base = out.size();
  out += layout.Text;
  char* fixed = out.data() + base;
  for (const BlockLayout::Hole& h : layout.Holes) {
    const std::string& v = e[h.Field];
    std::memcpy(fixed + h.At, v.data(), std::min(v.size(), LogEntry::Capacity(h.Field)));
  }
  // One count over the lines tells whether any value brought a control byte; only then
  // is each value's place looked at.
  if (CountControls(fixed, layout.Text.size()) != layout.Controls) {
    for (const BlockLayout::Hole& h : layout.Holes) {
      char* at = fixed + h.At;
      for (std::size_t i = 0; i < LogEntry::Capacity(h.Field); ++i)
        if (IsControl(static_cast<unsigned char>(at[i]))) at[i] = ' ';
    }
  }
  if (e[FN16] == "T") std::memcpy(fixed + layout.ClosedAt, "YES", 3);

  db.MemoRef = e[MEMOFLD];  // a copy: e may be the layer's own LogEntry
  ReadMemo(db, kit);
  AppendMemoLines(db, out);

  out += kCrLf;
  out += kCrLf;
}

void RecordBlock(Session& s, DbLayer& db, vor::ScreenKit& kit, std::string_view separator,
                 std::string& out) {
  AppendBlock(MakeBlockLayout(s, separator), s.WorkingEntry, db, kit, out);
}

void PrintRecord(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  if (s.DoorMode) return;
  if (vor::AskYesNo(kit, " Do you really want to print this record?", 10, 15, s.HighlightAttr,
                    'N')) {
    std::string notice;
    const PrinterCheck check = CheckPrinter();
    if (!check.Failure.empty()) {
      notice = "Printing failed: " + check.Failure;
    } else if (!check.Ready) {
      notice = "Printer not ready: " + check.Where;
    } else {
      std::string block;
      RecordBlock(s, db, kit, kPrintSeparator, block);
      // The answer is on the screen before a printer that is slow to take the job.
      vor::FlushScreen(kit);
      std::string why;
      if (!SendToPrinter(block, why)) notice = "Printing failed: " + why;
    }
    if (!notice.empty()) {
      // The notice covers the data area; the record under it comes back afterwards.
      std::vector<std::uint8_t> under;
      vor::SaveScreenRect(kit, 1, 3, 80, 22, true, under);
      NoticeWhole(s, kit, notice);
      vor::RestoreScreenRect(kit, 1, 3, 80, 22, under);
    }
  }
  if (s.SearchMode)
    vor::WriteAt(kit, std::string(49, ' '), 10, 15, s.NormalAttr);
  else
    vor::WriteAt(kit, MemoDivider().substr(14, 49), 10, 15, s.NormalAttr);
}

}  // namespace door
