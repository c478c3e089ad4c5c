// Printing a record (see record_print.h).
#include "vorlan/record_print.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// Whether [p, p + n) holds a control byte (without a branch per byte, so it vectorizes).
bool HasControl(const std::uint8_t* p, std::size_t n) {
  unsigned bad = 0;
  for (std::size_t i = 0; i < n; ++i) bad |= unsigned(p[i] < 0x20) | unsigned(p[i] == 0x7F);
  return bad != 0;
}

// The value as the data file holds it: filled with blanks to the field's width.
void AppendValue(std::string& out, const LogEntry& e, LogField f) {
  const std::string& v = e[f];
  const std::size_t width = LogEntry::Capacity(f);
  const std::size_t n = std::min(v.size(), width);
  const std::size_t from = out.size();
  out.append(v.data(), n);
  if (HasControl(reinterpret_cast<const std::uint8_t*>(v.data()), n)) BlankControls(out, from);
  if (n < width) out.append(width - n, ' ');
}

}  // namespace

void AppendMemoLines(DbLayer& db, std::string& out) {
  const std::uint8_t* text = db.MemoText.data();
  const std::size_t size = db.MemoText.size();
  // The memo ends at its end mark or the first NUL before it.
  const void* mark = std::memchr(text, 0x1A, size);
  std::size_t end = mark ? std::size_t(static_cast<const std::uint8_t*>(mark) - text) : size;
  if (const void* nul = std::memchr(text, 0, end))
    end = std::size_t(static_cast<const std::uint8_t*>(nul) - text);
  db.MemoCursor = end;
  db.MemoEnd = true;
  db.MemoLine.clear();

  // Line ends (the CR, or end for the last line).
  bool whole = true;
  for (std::size_t at = 0;;) {
    const void* cr = std::memchr(text + at, 13, end - at);
    const std::size_t stop = cr ? std::size_t(static_cast<const std::uint8_t*>(cr) - text) : end;
    if (stop - at > kMemoLineWidth || HasControl(text + at, stop - at)) whole = false;
    if (stop == end) break;
    if (stop + 1 >= end || text[stop + 1] != 10) whole = false;  // a CR without its LF
    at = stop + 1 < end && text[stop + 1] == 10 ? stop + 2 : stop + 1;
    if (!whole) break;
  }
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

namespace {

void AppendLabelled(std::string& out, const Session& s, const LogEntry& e, LogField f) {
  out += s.FieldLabels[f];
  AppendValue(out, e, f);
}

// Label and value pairs joined by two blanks, as one line.
void AppendPairs(std::string& out, const Session& s, const LogEntry& e,
                 std::initializer_list<LogField> fields) {
  bool first = true;
  for (LogField f : fields) {
    if (!first) out += "  ";
    first = false;
    AppendLabelled(out, s, e, f);
  }
  out += kCrLf;
}

}  // namespace

void RecordBlock(Session& s, DbLayer& db, vor::ScreenKit& kit, std::string_view separator,
                 std::string& out) {
  RecordBlockOf(s, s.WorkingEntry, db, kit, separator, out);
}

void RecordBlockOf(const Session& s, const LogEntry& e, DbLayer& db, vor::ScreenKit& kit,
                   std::string_view separator, std::string& out) {
  out += "Record Number: ";
  vor::AppendRightAligned(out, static_cast<long>(db.CurrentRecNo), 4);
  out += kCrLf;

  out += "Start: ";
  AppendValue(out, e, STARTDATE);
  out += "    ";
  AppendValue(out, e, STARTTIME);
  out += "   Stop: ";
  AppendValue(out, e, STOPDATE);
  out += "    ";
  AppendValue(out, e, STOPTIME);
  out += "   ET: ";
  AppendValue(out, e, ELAPSETIME);
  out += kCrLf;

  AppendPairs(out, s, e, {FN01, FN02, FN03});
  AppendPairs(out, s, e, {FN04, FN05});
  AppendPairs(out, s, e, {FN06, FN07});
  AppendPairs(out, s, e, {FN08, FN09, FN10});
  AppendPairs(out, s, e, {FN11, FN12});
  AppendPairs(out, s, e, {FN13, FN14});
  AppendLabelled(out, s, e, FN15);
  out += "  ";
  out += s.FieldLabels[FN16];
  out += e[FN16] == "T" ? "YES" : "NO ";
  out += kCrLf;

  out += separator;
  out += kCrLf;

  db.MemoRef = e[MEMOFLD];  // a copy: e may be the layer's own LogEntry
  ReadMemo(db, kit);
  AppendMemoLines(db, out);

  out += kCrLf;
  out += kCrLf;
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
      NoticeReturning(s, kit, notice);
      vor::RestoreScreenRect(kit, 1, 3, 80, 22, under);
    }
  }
  if (s.SearchMode)
    vor::WriteAt(kit, std::string(49, ' '), 10, 15, s.NormalAttr);
  else
    vor::WriteAt(kit, MemoDivider().substr(14, 49), 10, 15, s.NormalAttr);
}

}  // namespace door
