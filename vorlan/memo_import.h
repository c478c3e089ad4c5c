// Reading a text file into the memo of the open record (Ctrl-R on the entry screen).
//
// The user names the file on row 10 (" Enter the import file: ", up to 25 characters).
// The file is only read: it is opened read-only, so a read-only file can be read in.
// Its line ends and characters 32-255 are appended to the memo (replacing the memo's end
// mark), in 256-byte blocks until the end of the file or until ImportCount reached 7904
// bytes before a block; every other byte (tabs, end marks, other control characters) is
// dropped. Every line end becomes CR LF, as the memo keeps them (a lone LF of a Linux
// file, a lone CR), and counts as its two bytes, so what is read is what the memo holds;
// a last block that would pass the memo's 8191 bytes is taken as far as it fits. An
// added record's memo that is still new is replaced instead of appended to.
//
// A name that cannot be read (missing, a folder or device, no permission, or a read that
// fails) shows "FILE NOT FOUND!" on row 10 for 2 seconds and asks again, the memo as it
// was; Escape or an empty name ends the read-in without change. In door mode nothing
// happens at all. Afterwards ImportDone tells whether a file was read (the caller
// clears it first) and row 10 shows the memo divider again.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/db_layer.h"
#include "vorlan/memo_pad.h"
#include "vorlan/session.h"
#include "screen/screen_kit.h"

namespace door {

// Bytes counted before a block that end the read-in.
inline constexpr std::int16_t kImportLimit = 7904;
inline constexpr std::size_t kImportBlockSize = 256;

// Throws vor::TerminalGone from the name prompt's key reads.
void ImportTextFile(const Session& s, DbLayer& db, MemoPadState& pad, vor::ScreenKit& kit);

// The read-in of one named file into the memo, without the prompt: 0, or the
// file-system code that made it fail (the memo is then unchanged).
std::int16_t ReadFileIntoMemo(std::string_view name, DbLayer& db, MemoPadState& pad);

}  // namespace door
