// vorpack: compacts the log. Takes the log for itself (no vorlan may have it open),
// finishes a switch an earlier run left half done, then in one pass over the data file
// copies every live record, byte for byte but for MEMOFLD, into a new data file and its
// memo into a new memo file, in record order, and switches the two in (pack_switch.h).
//
// The console: the title line at row 8, "Files opened sucessfully!" at row 5, column 24,
// the record counters on the top row for each live record as a record-by-record removal
// would show them (TotalRec# the records left, ReadRec# the record's new number), one dot
// per record examined, the closing line, and the layer's error boxes.
//
// Records: a deleted record (flag '*') goes, with its memo. Every other record stays,
// an active one and one with an unknown flag byte alike, with its own memo copied; a
// record whose MEMOFLD names no block keeps it as it is and gets no memo. A record or a
// memo that cannot be read, or any failure before the switch, ends the pack with the log
// unchanged.
//
// Exit code: 0 after a pack, 1 when the pack failed or was refused.
#pragma once

#include <cstddef>
#include <string>

#include "db/db_layer.h"
#include "screen/screen_kit.h"

namespace packer {

struct PackerOptions {
  std::string Folder;        // the log's folder, "" for the current directory
  bool ColourScreen = true;  // error box in 0x6F (else 0x70)
  bool SyncFiles = true;     // make the packed files and the switch durable
  std::size_t OutputBufferBytes = 1 << 20;
};

int RunPacker(const PackerOptions& options, door::DbLayer& db, vor::ScreenKit& kit);

}  // namespace packer
