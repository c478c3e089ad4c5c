// Binding keys to editor commands.
#include "screen/edit_commands.h"

namespace vor {
namespace {

bool Bind(KeyBindings& table, uint8_t cmd, uint16_t key) {
  if (cmd == CmdNone || key == 0) return false;
  table[KeyBindingId(key)] = cmd;  // a later binding of the same key replaces the earlier
  return true;
}

}  // namespace

bool AddLineEditCommand(ScreenKit& kit, uint8_t cmd, uint16_t key) {
  return Bind(kit.lineCommands, cmd, key);
}

bool AddPickCommand(ScreenKit& kit, uint8_t cmd, uint16_t key) {
  return Bind(kit.pickCommands, cmd, key);
}

bool AddMemoCommand(ScreenKit& kit, uint8_t cmd, uint16_t key) {
  return Bind(kit.memoCommands, cmd, key);
}

uint8_t LookupCommand(const KeyBindings& program, const KeyBindings& builtIn, uint16_t key) {
  uint16_t id = KeyBindingId(key);
  if (auto it = program.find(id); it != program.end()) return it->second;
  if (auto it = builtIn.find(id); it != builtIn.end()) return it->second;
  return CmdNone;
}

}  // namespace vor
