// Browse (see browse.h).
#include "vorlan/browse.h"

#include <string>

#include "vorlan/main_screen.h"
#include "vorlan/record_delete.h"
#include "vorlan/record_display.h"
#include "vorlan/record_print.h"
#include "vorlan/timing_line.h"
#include "engine/dbf_table.h"
#include "screen/keys.h"

namespace door {

namespace {

constexpr int kMostDeletedInARow = 25;
constexpr std::uint8_t kEnterChar = 13;

// The shared-mode refresh before a read: once for the scan code of End, Down or PgDn, once
// more for the character 1, 2, 3 or + (a keypad key with Num Lock carries both).
int RefreshesFor(std::uint16_t key) {
  const std::uint8_t scan = vor::KeyScan(key), ch = vor::KeyChar(key);
  int n = 0;
  if (scan == vor::KeyScan(vor::KeyEnd) || scan == vor::KeyScan(vor::KeyDown) ||
      scan == vor::KeyScan(vor::KeyPgDn))
    ++n;
  if (ch == '1' || ch == '2' || ch == '3' || ch == '+') ++n;
  return n;
}

bool IsHomeKey(std::uint16_t key) {
  return key == vor::KeyHome || vor::KeyChar(key) == '7';
}
bool IsEndKey(std::uint16_t key) {
  return key == vor::KeyEnd || vor::KeyChar(key) == '1';
}

struct BrowseState {
  std::int32_t Position = 1;  // BrowsePosition
  std::int32_t Shown = 0;     // ShownPosition: 0 until a record is on screen
  int DeletedRun = 0;
  // Records read in a row that could not be read: the first shows the layer's box, the
  // rest of the stretch are stepped over quietly. They never count as deleted.
  std::int64_t UnreadableRun = 0;
  bool Forward = true;        // BrowseDirection
  std::uint16_t MoveKey = 0;  // the key of the last move (0: the start of the browse)
};

// One step over a deleted record in the browse direction, turning at either end; with
// no other record the position stays.
void StepOverDeleted(BrowseState& b, std::int32_t count) {
  if (IsHomeKey(b.MoveKey)) b.MoveKey = vor::KeyDown;
  if (IsEndKey(b.MoveKey)) b.MoveKey = vor::KeyUp;
  if (b.Forward) {
    if (b.Position < count) {
      ++b.Position;
    } else {
      b.Forward = false;
      b.MoveKey = vor::KeyUp;
      if (b.Position > 1) --b.Position;
    }
  } else {
    if (b.Position > 1) {
      --b.Position;
    } else {
      b.Forward = true;
      b.MoveKey = vor::KeyDown;
      if (b.Position < count) ++b.Position;
    }
  }
}

// The keypad moves; false for a key that is not one.
bool MoveFor(BrowseState& b, std::uint16_t key, std::int32_t count) {
  const std::uint8_t ch = vor::KeyChar(key);
  enum { None, First, Back, BackPage, Last, On, OnPage } move = None;
  if (ch == 0) {
    switch (key) {
      case vor::KeyHome: move = First; break;
      case vor::KeyUp: move = Back; break;
      case vor::KeyPgUp: move = BackPage; break;
      case vor::KeyEnd: move = Last; break;
      case vor::KeyDown: move = On; break;
      case vor::KeyPgDn: move = OnPage; break;
      default: break;
    }
  } else {
    switch (ch) {
      case '7': move = First; break;
      case '8': case '-': move = Back; break;
      case '9': move = BackPage; break;
      case '1': move = Last; break;
      case '2': case '+': move = On; break;
      case '3': move = OnPage; break;
      default: break;
    }
  }
  switch (move) {
    case None: return false;
    case First: b.Position = 1; b.Forward = true; break;
    case Back: if (b.Position > 1) --b.Position; b.Forward = false; break;
    case BackPage: b.Position = b.Position > 20 ? b.Position - 20 : 1; b.Forward = false; break;
    case Last: b.Position = count; b.Forward = false; break;
    case On: if (b.Position < count) ++b.Position; b.Forward = true; break;
    case OnPage:
      b.Position = b.Position < count - 19 ? b.Position + 20 : count;
      b.Forward = true;
      break;
  }
  return true;
}

}  // namespace

void BrowseRecords(Session& s, DbLayer& db, vor::ScreenKit& kit) {
  // Only a failure of this refresh stops the browse (it has shown its box); a code an
  // earlier operation left behind, already reported, does not lock the user out.
  if (s.SharedMode && RefreshDatabase(db, kit) != 0) return;
  if (RecordCount(db) == 0) {
    NoticeReturning(s, kit, "ERROR! There are no records to browse");
    return;
  }
  BrowseState b;
  if (s.BrowseFromStart) {
    b.Position = 1;
    s.BrowseFromStart = false;
  } else {
    b.Position = s.LastBrowsedRecord;
  }
  // A position the log no longer has (it cannot grow smaller while we run, but a damaged
  // header can say so) starts at the nearer end.
  if (b.Position < 1) b.Position = 1;
  if (b.Position > RecordCount(db)) b.Position = RecordCount(db);

  s.BrowseMode = true;
  s.MainMenuActive = false;
  DrawMenuBar(s, kit);
  vor::WriteAt(kit, "\xF9" "BROWSE FUNCTION" "\xF9", 21, 30, s.AlertAttr);
  vor::WriteAt(kit, RecordKeysHelpLine(s), 22, 4, s.AlertAttr);

  const std::string blankRow(78, ' ');
  while (true) {
    if (b.Position != b.Shown) {
      for (int row = 3; row <= 9; ++row) vor::WriteAt(kit, blankRow, row, 2, s.NormalAttr);
      DrawFieldLabels(s, kit);
    }
    if (s.SharedMode)
      for (int i = RefreshesFor(b.MoveKey); i > 0; --i) RefreshDatabase(db, kit);
    bool unreadable = false;
    if (b.Position != b.Shown) {
      db.CurrentRecNo = b.Position;
      // A read that failed gives no record: it is stepped over like a deleted one, never
      // shown with the values of the record read before it, which D and Enter would then
      // take for this one. One box tells of a whole stretch of them.
      const ReadOutcome read = ReadRecordTold(db, kit, b.UnreadableRun > 0);
      if (read != ReadOutcome::Read) {
        db.RecordStatus = engine::StatusInvalid;
        unreadable = true;
      }
    }
    if (db.RecordStatus != engine::StatusActive) {
      if (unreadable) {
        // Every record read twice over (once each way) without one that can be read:
        // there is nothing to show.
        if (++b.UnreadableRun > 2 * std::int64_t(RecordCount(db)) + 1) {
          NoticeReturning(s, kit, "ERROR! No record of the log can be read");
          s.LastBrowsedRecord = b.Position;
          break;
        }
      } else if (++b.DeletedRun > kMostDeletedInARow) {
        NoticeReturning(s, kit, "Encountered TOO MANY DELETED. Time to PACK");
        s.LastBrowsedRecord = b.Position;
        break;
      }
      StepOverDeleted(b, RecordCount(db));
      // Back on the record shown before: read it again, so that the form shows it and
      // CurrentRecNo and SavedRecord are its own (not the deleted one's) for D and Enter.
      if (b.Position == b.Shown) b.Shown = 0;
      db.RecordStatus = engine::StatusActive;
      continue;
    }

    b.DeletedRun = 0;
    b.UnreadableRun = 0;
    if (b.Position != b.Shown) {
      s.WorkingEntry = db.LogEntry;
      s.YesNoFlag = s.WorkingEntry[FN16] == "T";
      DrawFieldValues(s, kit);
      ShowMemoPreview(s, db, kit);
    }
    b.Shown = b.Position;

    std::uint16_t key = WaitKey(s, db, kit);
    std::uint8_t ch = vor::KeyChar(key);
    if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
    b.MoveKey = key;
    const std::int32_t count = RecordCount(db);
    bool leave = ch == kEscape;
    if (ch == 'D') {
      DeleteWithCheck(s, db, kit);
      if (count > 1) {
        if (b.Position < count) {
          ++b.Position;
          b.Forward = true;
        } else {
          --b.Position;
          b.Forward = false;
        }
      }
    } else if (ch == 'P') {
      PrintRecord(s, db, kit);
    } else if (ch == kEnterChar) {
      if (IsRecordOwner(s, s.WorkingEntry)) {
        s.EditRequested = true;
        s.ReviseMode = true;
      } else {
        NoticeReturning(s, kit, "SORRY! You can't alter another person's record");
      }
      leave = true;
    } else {
      MoveFor(b, key, count);
    }
    s.LastBrowsedRecord = b.Position;
    if (leave) break;
  }
  s.StartDate = -1;
  s.StartTime = -1;
  if (!s.EditRequested) {
    s.BrowseMode = false;
    // The counters of the last record read go with the browse.
    RedrawMainFrame(s, kit);
  }
}

}  // namespace door
