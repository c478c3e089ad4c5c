// The pick list: a scrolling list of items to choose one from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "screen/edit_commands.h"
#include "screen/screen_kit.h"

namespace vor {

struct PickColours {
  uint8_t text = 0x07;         // items
  uint8_t frame = 0x07;
  uint8_t header = 0x07;
  uint8_t selected = 0x70;     // the highlighted item
  uint8_t altText = 0x07;      // the alternate item style (items flagged by isAlternate)
  uint8_t altSelected = 0x0F;
};

// Shows items 1..count (itemText(i) gives item i, cut to the window's width) in `window`,
// one per row, the highlighted one in colours.selected; with `framed` a frame is drawn
// around the window with the header centred on its top line. Opens on `choice` (1 when it
// is outside 1..count). Keys: Up, Down, PgUp, PgDn, Home/Ctrl-PgUp (first), End/Ctrl-PgDn
// (last), Ctrl-Home/Ctrl-End (top/bottom of the page), Enter, Escape, and the exit
// commands of kit.pickCommands. Typed letters do nothing unless bound.
// On return `choice` is the highlighted item, LastPickCommand how the list ended (CmdEnter,
// CmdQuit or the exit command's code); the result is false for Escape and for an empty
// list, true otherwise: for Enter and for every exit command alike (the search list's
// D and P among them), so a caller that tells them apart reads LastPickCommand. PickMovedHook, when set, is called with the highlighted item when
// the list opens and after every move. The window's cells are left as drawn.
bool PickFromList(ScreenKit& kit, const std::function<std::string(int item)>& itemText,
                  int count, ScreenRect window, const PickColours& colours,
                  std::string_view header, int& choice, bool framed = false,
                  const std::function<bool(int item)>& isAlternate = {});

}  // namespace vor
