#include "vorlan/memo_pad.h"

#include <algorithm>

#include "engine/engine_settings.h"
#include "screen/memo_editor.h"

namespace door {

void EnsureMemoText(DbLayer& db) {
  const auto size = static_cast<std::size_t>(engine::MaxMemoSize);
  if (db.MemoText.size() < size) db.MemoText.resize(size, 0);
  // A buffer without an end mark would run the text on to the buffer's end.
  if (MemoTextLength(db.MemoText) >= db.MemoText.size())
    db.MemoText[db.MemoText.size() - 1] = kMemoEndMark;
}

std::size_t MemoTextLength(std::span<const std::uint8_t> text) {
  const std::size_t limit = std::min(text.size(), static_cast<std::size_t>(engine::MaxMemoSize));
  std::size_t n = 0;
  while (n < limit && text[n] != kMemoEndMark && text[n] != 0) ++n;
  return n;
}

int MemoBlockCount(std::span<const std::uint8_t> text) {
  return static_cast<int>(MemoTextLength(text) / engine::MemoBlockSize) + 1;
}

void ClearMemo(DbLayer& db, MemoPadState& pad) {
  EnsureMemoText(db);
  std::fill(pad.MemoEditBuffer.begin(), pad.MemoEditBuffer.end(), ' ');
  db.MemoText[0] = kMemoEndMark;
  db.MemoCursor = 1;
}

namespace {

// MemoText's text, and one end mark, into the editor's buffer.
void CopyMemoToEditor(const DbLayer& db, MemoPadState& pad) {
  std::vector<char>& buf = pad.MemoEditBuffer;
  const std::size_t n = std::min(MemoTextLength(db.MemoText), buf.size() - 1);
  std::copy_n(db.MemoText.begin(), n, buf.begin());
  buf[n] = static_cast<char>(kMemoEndMark);
}

// The editor's text, and one end mark, over MemoText from its start.
void CopyEditorToMemo(DbLayer& db, const MemoPadState& pad) {
  const std::vector<char>& buf = pad.MemoEditBuffer;
  const std::size_t room = db.MemoText.size() - 1;
  std::size_t n = 0;
  while (n < buf.size() && n < room && static_cast<std::uint8_t>(buf[n]) != kMemoEndMark) {
    db.MemoText[n] = static_cast<std::uint8_t>(buf[n]);
    ++n;
  }
  db.MemoText[n] = kMemoEndMark;
  db.MemoCursor = n + 1;
}

}  // namespace

void MemoPad(const Session& s, DbLayer& db, MemoPadState& pad, vor::ScreenKit& kit) {
  EnsureMemoText(db);
  vor::WriteAt(kit, kMemoPadHelpLine, 22, 3, s.HighlightAttr);

  db.MemoCursor = 0;
  if (pad.NewMemo) {
    std::fill(pad.MemoEditBuffer.begin(), pad.MemoEditBuffer.end(), ' ');
    pad.NewMemo = false;
  } else {
    CopyMemoToEditor(db, pad);
  }

  // Bound each time: the binding is the pad's, not the program's.
  vor::AddMemoCommand(kit, CmdMemoSave, vor::KeyCtrlEnter);
  vor::MemoSettings settings;
  settings.window = {3, 11, 78, 20};
  settings.textAttr = s.NormalAttr;
  settings.ctrlAttr = s.HeaderAttr;
  settings.insertMode = true;
  settings.autoIndent = true;
  settings.wordWrap = true;
  settings.tabSize = 8;
  settings.rightMargin = 76;
  settings.maxLines = 200;
  settings.readOnly = false;
  settings.startAtEnd = true;
  const std::uint8_t ending = vor::EditMemo(kit, settings, pad.MemoEditBuffer);
  if (ending == CmdMemoSave) pad.SaveFromMemo = true;

  // Escape keeps the typed text too: only the record's save decides whether it is stored.
  CopyEditorToMemo(db, pad);
  pad.MemoPadUsed = true;

  vor::Delay(kit, 250);
  vor::WriteAt(kit, EntryHelpLine(s), 22, 3, s.HighlightAttr);
}

}  // namespace door
