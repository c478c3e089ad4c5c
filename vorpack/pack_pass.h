// The pack itself, once the log is held and checked: the one pass over the records into
// Temp.DBF and Temp.DBT (records read in runs, the old memo file read front to back in
// large pieces), the new files given the old ones' owner, group and mode, the old log
// closed, the journal written and the files switched in (pack_switch.h). Internal to
// vorpack/.
#pragma once

#include <string>

#include "engine/folder_files.h"
#include "vorpack/pack_run.h"

namespace packer {

// True after a pack; false when it was given up or stopped half way (said on the
// console).
bool PackLog(Run& r);

// What an entry in the way is, for messages ("a symbolic link").
std::string Describe(engine::EntryKind kind);

}  // namespace packer
