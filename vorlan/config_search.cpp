/*
 * Tries one place after another for the configuration file, then words the message for when none
 * has it or a file does not open. ConfigSearchFolders builds its list from the same inputs as
 * FindConfigFile but without touching the disk, so a change to the search order has to be made in
 * both. ConfigNotFoundLine turns that list into one line of text.
 */
#include "vorlan/config_search.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "engine/file_seam.h"
#include "screen/file_search.h"

namespace door {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return engine::ActiveFileSeam().StatPath(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// name in folder, in its own or another letter case, when that is a regular file.
std::string RegularFileAnyCase(const std::string& path) {
  std::string found;
  return engine::ResolveFileName(path, found) == 0 && IsRegularFile(found) ? found : "";
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (!p.empty() && p.back() != '/') p += '/';
  return p + std::string(name);
}

}  // namespace

const char* SystemConfigDir() {
#ifdef VOR_SYSTEM_CONFIG_DIR
  return VOR_SYSTEM_CONFIG_DIR;
#else
  return "/etc/vorlan";
#endif
}

std::string FindConfigFile(std::string_view name, std::string_view programDir,
                           std::string_view pathList, std::string_view systemDir) {
  if (std::string found = vor::FindFileOnPath(name, programDir, pathList); !found.empty())
    return found;
  if (std::string found = RegularFileAnyCase(std::string(name)); !found.empty()) return found;
  // A name with a slash already says where the file lies, so it is not joined to the system's
  // folder.
  if (systemDir.empty() || name.find('/') != std::string_view::npos) return "";
  return RegularFileAnyCase(Join(systemDir, name));
}

std::vector<std::string> ConfigSearchFolders(std::string_view currentDir,
                                             std::string_view programDir,
                                             std::string_view pathList,
                                             std::string_view systemDir) {
  std::vector<std::string> folders;
  auto add = [&folders](std::string_view dir) {
    if (dir.empty()) return;
    // Folders are compared as text, so "/opt/x" and "/opt/x/" are both listed.
    for (const std::string& f : folders)
      if (f == dir) return;
    folders.emplace_back(dir);
  };
  add(currentDir);
  add(programDir);
  std::size_t start = 0;
  // For "/a::/b" the starts are 0, 3 and 4, and add drops the empty middle entry; the last start,
  // 7, is past the size and ends the loop.
  while (start <= pathList.size()) {
    std::size_t end = pathList.find(':', start);
    if (end == std::string_view::npos) end = pathList.size();
    add(pathList.substr(start, end - start));
    start = end + 1;
  }
  add(systemDir);
  return folders;
}

std::string ConfigNotFoundLine(std::string_view name, const std::vector<std::string>& folders) {
  std::string line = std::string(name) + " not found";
  for (std::size_t i = 0; i < folders.size(); ++i) {
    line += i == 0 ? "; looked in " : ", ";
    line += folders[i];
    // The note goes to whichever folder is first, so folders[0] has to be the current one.
    if (i == 0) line += " (current folder, any letter case)";
  }
  return line;
}

std::string OpenFailureReason(std::string_view path, int osError) {
  if (osError == ENOENT || osError == ENOTDIR) {
    const std::size_t slash = path.rfind('/');
    // A slash at position 0 is the root folder, which needs no check.
    if (slash != std::string_view::npos && slash > 0) {
      const std::string folder(path.substr(0, slash + 1));
      struct stat st {};
      // errno is read only after StatPath has failed, as a success need not set it.
      if (engine::ActiveFileSeam().StatPath(folder.c_str(), &st) != 0 && errno == ENOENT)
        return "the folder " + folder + " does not exist";
    }
  }
  return osError != 0 ? std::strerror(osError) : "cannot be opened";
}

}  // namespace door
