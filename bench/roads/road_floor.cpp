// The floors of the road benchmark: the least a program could do on each road, written
// plainly with sequential 256 KiB reads and writes, run as whole processes like the
// programs they are set beside.
//
//   road_floor search DIR VALUE        read VRN5.DBF, fold FN04 of every active record to
//                                      upper case, memmem for VALUE (upper case); prints
//                                      the hit count
//   road_floor export DIR BYTES OUT    read VRN5.DBF and VRN5.DBT, write BYTES of them to
//                                      OUT/FLOOR.TXT.tmp, fsync, rename to OUT/FLOOR.TXT,
//                                      fsync the folder
//   road_floor pack DIR DBF DBT OUT    read both files, write DBF bytes to OUT/PACKED.DBF
//                                      and DBT bytes to OUT/PACKED.DBT, fsync both
//   road_floor read DIR                read both files
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunk = 256 * 1024;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "road_floor: %s\n", why.c_str());
  std::exit(1);
}

int OpenRead(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path);
  return fd;
}

int OpenWrite(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create " + path);
  return fd;
}

std::size_t ReadSome(int fd, std::uint8_t* to, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, to + got, n - got);
    if (r < 0) Fail("read failed");
    if (r == 0) break;
    got += std::size_t(r);
  }
  return got;
}

void WriteAll(int fd, const std::uint8_t* from, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, from, n);
    if (w <= 0) Fail("write failed");
    from += w;
    n -= std::size_t(w);
  }
}

void Sync(int fd) {
  if (fsync(fd) != 0) Fail("fsync failed");
}

// Reads path to the end; every chunk is handed to use (which may write it).
template <typename Use>
void Stream(const std::string& path, std::vector<std::uint8_t>& buffer, Use use) {
  const int fd = OpenRead(path);
  for (;;) {
    const std::size_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    use(buffer.data(), n);
  }
  close(fd);
}

int Search(const std::string& dir, const std::string& value) {
  const int fd = OpenRead(dir + "/VRN5.DBF");
  std::uint8_t head[32];
  if (ReadSome(fd, head, 32) != 32) Fail("short header");
  const std::size_t headerLength = head[8] | head[9] << 8;
  const std::size_t recordLength = head[10] | head[11] << 8;
  std::vector<std::uint8_t> fields(headerLength - 32);
  if (ReadSome(fd, fields.data(), fields.size()) != fields.size()) Fail("short header");
  std::size_t offset = 1, length = 0;
  for (std::size_t f = 0; f + 32 <= fields.size() && fields[f] != 0x0D; f += 32) {
    if (std::strncmp(reinterpret_cast<const char*>(&fields[f]), "FN04", 11) == 0) {
      length = fields[f + 16];
      break;
    }
    offset += fields[f + 16];
  }
  if (length == 0 || recordLength == 0) Fail("no FN04 field");
  std::string upper = value;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::uint8_t fold[256];
  for (int c = 0; c < 256; ++c) fold[c] = std::uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);

  const std::size_t perChunk = kChunk / recordLength;
  std::vector<std::uint8_t> buffer(perChunk * recordLength);
  char text[256];
  long hits = 0;
  for (;;) {
    const std::size_t n = ReadSome(fd, buffer.data(), buffer.size());
    for (std::size_t at = 0; at + recordLength <= n; at += recordLength) {
      const std::uint8_t* rec = &buffer[at];
      if (rec[0] != ' ') continue;
      for (std::size_t i = 0; i < length; ++i) text[i] = char(fold[rec[offset + i]]);
      if (memmem(text, length, upper.data(), upper.size()) != nullptr) ++hits;
    }
    if (n < buffer.size()) break;
  }
  close(fd);
  std::printf("%ld\n", hits);
  return 0;
}

int Export(const std::string& dir, std::uint64_t bytes, const std::string& out) {
  std::vector<std::uint8_t> buffer(kChunk);
  const std::string temp = out + "/FLOOR.TXT.tmp";
  const int w = OpenWrite(temp);
  std::uint64_t left = bytes;
  auto use = [&](const std::uint8_t* data, std::size_t n) {
    const std::size_t k = std::size_t(std::min<std::uint64_t>(n, left));
    WriteAll(w, data, k);
    left -= k;
  };
  Stream(dir + "/VRN5.DBF", buffer, use);
  Stream(dir + "/VRN5.DBT", buffer, use);
  while (left > 0) use(buffer.data(), buffer.size());
  Sync(w);
  close(w);
  if (rename(temp.c_str(), (out + "/FLOOR.TXT").c_str()) != 0) Fail("rename failed");
  const int d = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) Fail("cannot open " + out);
  Sync(d);
  close(d);
  return 0;
}

int Pack(const std::string& dir, std::uint64_t dbfBytes, std::uint64_t dbtBytes,
         const std::string& out) {
  std::vector<std::uint8_t> buffer(kChunk);
  const char* names[2] = {"DBF", "DBT"};
  const std::uint64_t sizes[2] = {dbfBytes, dbtBytes};
  int fds[2];
  for (int k = 0; k < 2; ++k) {
    fds[k] = OpenWrite(out + "/PACKED." + names[k]);
    std::uint64_t left = sizes[k];
    Stream(dir + "/VRN5." + names[k], buffer, [&](const std::uint8_t* data, std::size_t n) {
      const std::size_t m = std::size_t(std::min<std::uint64_t>(n, left));
      WriteAll(fds[k], data, m);
      left -= m;
    });
  }
  for (int fd : fds) {
    Sync(fd);
    close(fd);
  }
  return 0;
}

int ReadBoth(const std::string& dir) {
  std::vector<std::uint8_t> buffer(kChunk);
  auto use = [](const std::uint8_t*, std::size_t) {};
  Stream(dir + "/VRN5.DBF", buffer, use);
  Stream(dir + "/VRN5.DBT", buffer, use);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "search") return Search(a[1], a[2]);
  if (a.size() == 4 && a[0] == "export") return Export(a[1], std::strtoull(a[2].c_str(), nullptr, 10), a[3]);
  if (a.size() == 5 && a[0] == "pack")
    return Pack(a[1], std::strtoull(a[2].c_str(), nullptr, 10),
                std::strtoull(a[3].c_str(), nullptr, 10), a[4]);
  if (a.size() == 2 && a[0] == "read") return ReadBoth(a[1]);
  Fail("usage: road_floor search DIR VALUE | export DIR BYTES OUT | pack DIR DBF DBT OUT | read DIR");
}
