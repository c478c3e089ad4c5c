// vorpack: compacts the log. Takes the log for itself (no vorlan may have it open),
// finishes a switch an earlier run left half done, then in one pass over the data file
// copies every live record, byte for byte but for MEMOFLD, into a new data file and its
// memo into a new memo file, in record order, and switches the two in (pack_switch.h).
//
// The console: the title line at row 8, "Files opened sucessfully!" at row 5, column 24,
// the record counters on the top row as a record-by-record removal would show them for
// the live record read last (TotalRec# the records left, ReadRec# the record's new
// number; drawn a few times a second and at the end), one dot per record examined, the
// closing line, and the layer's error boxes. Without a terminal the same run prints
// plain lines instead (PlainFd).
//
// Work files: Temp.DBF, Temp.DBT, the journal VRN5.PKJ and the old files' last names
// VRN5.BAK and VRN5.DBK are made and removed in the log's folder through a descriptor of
// it, never through a symbolic link. A work name that is a link or anything but a regular
// file, or a Temp.DBF that is not a data file an earlier pack left, is refused before
// anything changes. The packed files get the old files' owner, group and mode; a log
// whose owner or group the process cannot give them is refused before anything changes.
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
  std::size_t MemoWindowBytes = 1 << 20;  // the old memo file is read in pieces this large
  // Not -1: no terminal (cron, a script, a pipe). The console goes to this descriptor as
  // plain lines (no escape sequences, no screen drawing, no waits), errors included; the
  // kit is then not drawn on.
  int PlainFd = -1;
};

int RunPacker(const PackerOptions& options, door::DbLayer& db, vor::ScreenKit& kit);

}  // namespace packer
