// Finding a file as named, in the program's own directory, then along PATH.
#pragma once

#include <string>
#include <string_view>

namespace vor {

// The first existing regular file among: name as given (relative to the current
// directory), programDir/name, then dir/name for each directory of pathList (colon
// separated, empty entries skipped). A name holding '/' is only tried as given. Returns
// the path that exists, or "" when none does.
std::string FindFileOnPath(std::string_view name, std::string_view programDir,
                           std::string_view pathList);
// The same with the running program's directory and the PATH environment variable.
std::string FindFileOnPath(std::string_view name);
// Directory of the running program (from /proc/self/exe), "" when unknown.
std::string ProgramDirectory();

}  // namespace vor
