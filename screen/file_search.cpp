// Looking for a file as named, beside the program, then along PATH.
#include "screen/file_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace vor {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts; directories and devices do
  // not.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string p(dir);
  // The slash is added only when missing: "/" with "ls" gives "/ls", "/bin" with "ls" gives
  // "/bin/ls".
  if (!p.empty() && p.back() != '/') p += '/';
  p += name;
  return p;
}

}  // namespace

std::string FindFileOnPath(std::string_view name, std::string_view programDir,
                           std::string_view pathList) {
  if (name.empty()) return "";
  std::string plain(name);
  if (IsRegularFile(plain)) return plain;
  // A name with a directory part means just that file, as a shell would take it.
  if (name.find('/') != std::string_view::npos) return "";
  if (!programDir.empty()) {
    std::string p = Join(programDir, name);
    if (IsRegularFile(p)) return p;
  }
  size_t start = 0;
  // For "/a:/b" (5 characters) the passes start at 0 and 3, then start becomes 6 and the loop
  // ends. An empty list takes one pass, whose empty entry is skipped.
  while (start <= pathList.size()) {
    size_t end = pathList.find(':', start);
    if (end == std::string_view::npos) end = pathList.size();
    std::string_view dir = pathList.substr(start, end - start);
    if (!dir.empty()) {
      std::string p = Join(dir, name);
      if (IsRegularFile(p)) return p;
    }
    start = end + 1;
  }
  return "";
}

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  // A program directly under the root gives "/", since cutting at slash 0 would leave an empty
  // string.
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

std::string FindFileOnPath(std::string_view name) {
  const char* path = getenv("PATH");
  return FindFileOnPath(name, ProgramDirectory(), path ? path : "");
}

}  // namespace vor
