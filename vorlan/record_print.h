// Printing the record on screen (the P key of browse and of the search list), and
// RecordBlock, the plain-text layout of one record that the printer and the text export
// both write.
//
// The layout (CR LF after every line, code page 437 text as the fields hold it, each value
// filled with blanks to its field's width):
//   "Record Number: " and the record number right-aligned in 4 (a longer one in full)
//   "Start: " date "    " time "   Stop: " date "    " time "   ET: " elapsed time
//   seven lines of labels and values (FN01-FN15; FN16 as "YES" for "T", else "NO ")
//   the separator chosen by the caller
//   the memo, one line per memo line cut to 76 characters (at least one line)
//   two empty lines
// FN17 (the owner's key) and MEMOFLD are not written. A control byte of a value or of the
// memo (0x00-0x1F, 0x7F; the memo's own CR LF line ends are the layout's) is written as a
// blank, so no record's text can drive the terminal or printer the file reaches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/db_layer.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

// The separators between a record's fields and its memo.
inline constexpr std::string_view kPrintSeparator =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
inline constexpr std::string_view kExportSeparator =
    "-----------------------------------------------------------------";

// Appends the layout of WorkingEntry (record CurrentRecNo) to out. The memo is read with
// ReadMemo from WorkingEntry's MEMOFLD, so MemoText holds it afterwards; a memo that
// cannot be read is reported by the layer and the block is written all the same.
void RecordBlock(Session& s, DbLayer& db, vor::ScreenKit& kit, std::string_view separator,
                 std::string& out);
// The layout's lines from "Start:" to the separator for the session's labels, with the
// values' places blank: made once, then filled for each record (the export writes many).
struct BlockLayout {
  struct Hole {
    std::size_t At;  // in Text
    LogField Field;  // filled to its field's width
  };
  std::string Text;
  std::vector<Hole> Holes;
  std::size_t ClosedAt = 0;  // FN16's "YES" or "NO "
  std::size_t Controls = 0;  // control bytes of Text (its CR LF line ends)
};
BlockLayout MakeBlockLayout(const Session& s, std::string_view separator);
// RecordBlock for the entry e (the export's, straight from the layer's LogEntry).
void AppendBlock(const BlockLayout& layout, const LogEntry& e, DbLayer& db, vor::ScreenKit& kit,
                 std::string& out);

// The memo in MemoText as the block's memo lines: those NextMemoLine gives, each followed
// by CR LF, with control bytes as blanks. A memo whose lines all fit, ended by CR LF and
// free of other control bytes, is copied in one piece. Leaves MemoCursor at the memo's
// end and MemoEnd set, as NextMemoLine's last call does.
void AppendMemoLines(DbLayer& db, std::string& out);

// P: asks " Do you really want to print this record?" (default N) at row 10, column 15;
// on Yes, when the printer is ready, sends WorkingEntry's RecordBlock (print separator) as
// one job. A printer that is not ready gets nothing and "Printer not ready: " with the
// queue or device is shown; a job that fails (or a printing library that cannot be
// loaded) shows "Printing failed: " and the reason. Each notice stays 2000 ms and the
// screen under it is put back. Row 10 is repaired afterwards: 49 blanks while searching,
// else the memo divider. Nothing at all in door mode.
void PrintRecord(Session& s, DbLayer& db, vor::ScreenKit& kit);

}  // namespace door
