// Printing a record (see record_print.h).
#include "vorlan/record_print.h"

#include <vector>

#include "vorlan/main_screen.h"
#include "vorlan/printer.h"
#include "vorlan/record_display.h"
#include "screen/line_editor.h"
#include "screen/text_ops.h"

namespace door {

namespace {

const char kCrLf[] = "\r\n";

// The value as the data file holds it: filled with blanks to the field's width.
void AppendValue(std::string& out, const LogEntry& e, LogField f) {
  const std::string& v = e[f];
  const std::size_t width = LogEntry::Capacity(f);
  out.append(v, 0, width);
  if (v.size() < width) out.append(width - v.size(), ' ');
}

void AppendLabelled(std::string& out, const Session& s, LogField f) {
  out += s.FieldLabels[f];
  AppendValue(out, s.WorkingEntry, f);
}

// Label and value pairs joined by two blanks, as one line.
void AppendPairs(std::string& out, const Session& s, std::initializer_list<LogField> fields) {
  bool first = true;
  for (LogField f : fields) {
    if (!first) out += "  ";
    first = false;
    AppendLabelled(out, s, f);
  }
  out += kCrLf;
}

}  // namespace

void RecordBlock(Session& s, DbLayer& db, vor::ScreenKit& kit, std::string_view separator,
                 std::string& out) {
  const LogEntry& e = s.WorkingEntry;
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

  AppendPairs(out, s, {FN01, FN02, FN03});
  AppendPairs(out, s, {FN04, FN05});
  AppendPairs(out, s, {FN06, FN07});
  AppendPairs(out, s, {FN08, FN09, FN10});
  AppendPairs(out, s, {FN11, FN12});
  AppendPairs(out, s, {FN13, FN14});
  AppendLabelled(out, s, FN15);
  out += "  ";
  out += s.FieldLabels[FN16];
  out += e[FN16] == "T" ? "YES" : "NO ";
  out += kCrLf;

  out += separator;
  out += kCrLf;

  db.MemoRef = e[MEMOFLD];
  ReadMemo(db, kit);
  db.MemoCursor = 0;
  db.MemoEnd = false;
  do {
    db.MemoLine.clear();
    NextMemoLine(db);
    out += db.MemoLine;
    out += kCrLf;
  } while (!db.MemoEnd);

  out += kCrLf;
  out += kCrLf;
}

void PrintRecord(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  if (s.DoorMode) return;
  if (vor::AskYesNo(kit, " Do you really want to print this record?", 10, 15, s.HighlightAttr,
                    'N') &&
      PrinterReady()) {
    std::string block;
    RecordBlock(s, db, kit, kPrintSeparator, block);
    std::string why;
    if (!SendToPrinter(block, why)) {
      // The notice covers the data area; the record under it comes back afterwards.
      std::vector<std::uint8_t> under;
      vor::SaveScreenRect(kit, 1, 3, 80, 22, true, under);
      NoticeReturning(s, kit, "Printing failed: " + why);
      vor::RestoreScreenRect(kit, 1, 3, 80, 22, under);
    }
  }
  if (s.SearchMode)
    vor::WriteAt(kit, std::string(49, ' '), 10, 15, s.NormalAttr);
  else
    vor::WriteAt(kit, MemoDivider().substr(14, 49), 10, 15, s.NormalAttr);
}

}  // namespace door
