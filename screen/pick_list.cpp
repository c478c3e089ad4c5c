// The pick list.
#include "screen/pick_list.h"

#include <algorithm>

namespace vor {
namespace {

// Runs a list as a loop: a key is looked up as a command, the command moves the highlighted item
// or the first visible one, and the whole window is drawn again. A command outside the list's own
// set ends the loop, as Enter and Escape do, and its code is left in LastPickCommand. The two page
// commands here borrow the line start and line end codes, which have no other use in a list.
enum : uint8_t { PickPageTop = CmdLineStart, PickPageBottom = CmdLineEnd };

const KeyBindings& PickKeys() {
  static const KeyBindings keys = [] {
    KeyBindings k;
    auto bind = [&k](uint16_t key, uint8_t cmd) { k[KeyBindingId(key)] = cmd; };
    bind(KeyEnter, CmdEnter);
    bind(KeyEscape, CmdQuit);
    bind(KeyUp, CmdUp);
    bind(KeyDown, CmdDown);
    bind(KeyPgUp, CmdPageUp);
    bind(KeyPgDn, CmdPageDown);
    bind(KeyHome, CmdTextStart);
    bind(KeyEnd, CmdTextEnd);
    bind(KeyCtrlPgUp, CmdTextStart);
    bind(KeyCtrlPgDn, CmdTextEnd);
    bind(KeyCtrlHome, PickPageTop);
    bind(KeyCtrlEnd, PickPageBottom);
    return k;
  }();
  return keys;
}

bool IsPickCommand(uint8_t cmd) {
  return cmd == CmdEnter || cmd == CmdQuit || cmd == PickPageTop || cmd == PickPageBottom ||
         (cmd >= CmdUp && cmd <= CmdTextEnd);
}

}  // namespace

// `choice` is the caller's own variable and changes with each move, so Escape leaves it on the
// last highlighted item, not on the one it had at the start.
bool PickFromList(ScreenKit& kit, const std::function<std::string(int item)>& itemText,
                  int count, ScreenRect window, const PickColours& colours,
                  std::string_view header, int& choice, bool framed,
                  const std::function<bool(int item)>& isAlternate) {
  if (count <= 0 || window.Width() < 1 || window.Height() < 1) {
    kit.LastPickCommand = CmdQuit;
    return false;
  }
  CursorState saved = SaveCursor(kit);
  HideCursor(kit);
  if (framed) {
    DrawFrame(kit, window.left - 1, window.top - 1, window.right + 1, window.bottom + 1,
              colours.frame, colours.header, header);
  }
  const int rows = window.Height();
  const int width = window.Width();
  if (choice < 1 || choice > count) choice = 1;
  // Opens with the chosen item on the top row unless that would leave blank rows below the last
  // item. With 30 items and 10 rows, item 5 opens at 5, but item 25 opens at 21; a list shorter
  // than the window starts at 1.
  int first = std::min(choice, std::max(1, count - rows + 1));

  auto draw = [&] {
    for (int r = 0; r < rows; ++r) {
      int item = first + r;
      std::string line = item <= count ? itemText(item) : std::string();
      // Padding to the full width wipes what a longer item left in this row; rows past the last
      // item become blank the same way.
      line.resize(size_t(width), ' ');
      bool alt = item <= count && isAlternate && isAlternate(item);
      uint8_t attr = item == choice ? (alt ? colours.altSelected : colours.selected)
                                    : (alt ? colours.altText : colours.text);
      WriteAt(kit, line, window.top + r, window.left, attr);
    }
  };
  auto moved = [&] {
    if (kit.PickMovedHook) kit.PickMovedHook(choice);
  };

  draw();
  moved();
  uint8_t cmd = CmdNone;
  while (true) {
    cmd = LookupCommand(kit.pickCommands, PickKeys(), ReadEditorKey(kit));
    if (cmd == CmdNone) continue;
    if (!IsPickCommand(cmd) || cmd == CmdEnter || cmd == CmdQuit) break;
    int was = choice;
    switch (cmd) {
      case CmdUp: choice = std::max(1, choice - 1); break;
      case CmdDown: choice = std::min(count, choice + 1); break;
      case CmdPageUp:
        choice = std::max(1, choice - rows);
        first = std::max(1, first - rows);
        break;
      // Moving both by a page keeps the highlight on its row: from first 1 and choice 3 with 10
      // rows to 11 and 13. Near the end, `first` stops at the last full page.
      case CmdPageDown:
        choice = std::min(count, choice + rows);
        first = std::min(std::max(1, count - rows + 1), first + rows);
        break;
      case CmdTextStart: choice = 1; break;
      case CmdTextEnd: choice = count; break;
      case PickPageTop: choice = first; break;
      case PickPageBottom: choice = std::min(count, first + rows - 1); break;
      default: break;
    }
    // Scrolls just far enough to show the choice: with rows 1 to 10 visible, Down to item 11 makes
    // `first` 2.
    if (choice < first) first = choice;
    if (choice > first + rows - 1) first = choice - rows + 1;
    draw();
    if (choice != was) moved();
  }
  kit.LastPickCommand = cmd;
  RestoreCursor(kit, saved);
  return cmd != CmdQuit;
}

}  // namespace vor
