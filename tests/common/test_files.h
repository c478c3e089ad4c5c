// File helpers every test wing shares: a temporary directory that cleans up after itself,
// whole files in and out as bytes, and little-endian numbers inside such bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testfiles {

// A fresh directory, removed with everything in it at the end of the test (also when a
// test took its permissions away).
struct TempDir {
  std::filesystem::path Path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vortest-XXXXXX").string();
    Path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(Path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory with a trailing slash, as DataDirectory wants it.
  std::string Dir() const { return Path.string() + "/"; }
  std::string File(const std::string& name) const { return (Path / name).string(); }
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline uint32_t Le16At(const std::string& b, std::size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}

inline uint32_t Le32At(const std::string& b, std::size_t at) {
  return Le16At(b, at) | Le16At(b, at + 2) << 16;
}

}  // namespace testfiles
