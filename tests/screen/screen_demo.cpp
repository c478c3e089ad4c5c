// A small program for the end-to-end tests: draws a frame, a bullet and coloured text on
// the terminal back end and shows the key word of every key read. Escape twice ends it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/cp437.h"
#include "screen/screen_kit.h"

int main(int argc, char** argv) {
  using namespace vor;
  TerminalOptions opt;
  opt.doorMode = argc > 1 && std::strcmp(argv[1], "door") == 0;
  ScreenKit kit = MakeTerminalScreen(opt);
  try {
    ConsoleWriteLine(kit, "screen demo");
    std::vector<uint8_t> saved(3840);
    CursorState cursor = SaveCursor(kit);
    SaveScreenRect(kit, 1, 1, 80, 24, false, saved);
    SetWindow(kit, 1, 1, 80, 24);
    ClearWindow(kit);
    DrawFrame(kit, 1, 1, 80, 24, 0x07, 0x70, " Demo ");
    WriteAt(kit, Cp437("Start: ../../.. • ..:.."), 2, 3, 0x0F);
    WriteAt(kit, "Hello", 5, 10, 0x1E);
    WriteAt(kit, "Blink", 6, 10, 0x8C);
    WriteAt(kit, Cp437("╞══════╡"), 10, 1, 0x07);
    HideCursor(kit);
    int escapes = 0;
    while (escapes < 2) {
      uint16_t key = ReadKeyWord(kit);
      char line[40];
      std::snprintf(line, sizeof line, "key=%04X %-12s", key, KeyName(key).c_str());
      WriteAt(kit, line, 22, 3, 0x07);
      escapes = key == KeyEscape ? escapes + 1 : 0;
    }
    RestoreCursor(kit, cursor);
    RestoreScreenRect(kit, 1, 1, 80, 24, saved);
    ConsoleWriteLine(kit, "demo done");
    return 0;
  } catch (const TerminalGone&) {
    return 3;
  }
}
