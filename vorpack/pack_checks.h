// What vorpack checks, with the log held, before it changes anything (internal to
// vorpack/). Each says on the console what it refuses and answers false.
#pragma once

#include "vorpack/pack_run.h"

namespace packer {

// No work name (Temp.DBF, Temp.DBT, VRN5.BAK, VRN5.DBK, VRN5.PKJ) is a symbolic link or
// anything but a regular file.
bool WorkNamesFree(Run& r);

// Both files of the log are there (the memo file named when it is missing), and the
// process can give the packed files the old ones' owner and group; keeps the old files'
// status in r.OldData and r.OldMemo.
bool LogFilesFit(Run& r);

// A Temp.DBF left in the folder is one an earlier pack made (it begins with this log's
// own header), so it may go; any other file of that name is someone's and stays.
bool LeftoversOurs(Run& r);

}  // namespace packer
