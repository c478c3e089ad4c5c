// vorpack on a large log: 100,000 records, 30 % deleted, 5 % revised with a grown memo,
// memos of 0 to 8,000 characters (about 400 MB of memo file), made with the engine.
// Printed beside the floors measured in the same run: a plain copy of both files, every
// byte read and written once; and a user-space pass, the pack's own floor: both files
// read in 1 MiB pieces, as many bytes as the packed files hold written to two new files,
// both synced. The pack is timed without its final syncs and with them, the real vorpack
// program (syncs, output to /dev/null) too; target: the program within 1.4 x of the
// pass. The program's peak resident size is taken from the system while it runs
// (limit 10 MB).
//
//   pack_bench [records] [folder]    (defaults 100000, a new folder under /tmp)
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/db_layer.h"
#include "vorpack/packer.h"
#include "screen/screen_kit.h"
#include "tests/vorpack/log_maker.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Reads from and writes to, 1 MiB at a time; the floor.
void PlainCopy(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n <= 0) break;
    if (::write(out, buf.data(), size_t(n)) != n) std::abort();
  }
  ::close(in);
  ::close(out);
}

// Reads both files whole, writes dataBytes and memoBytes to two new files in to, syncs
// both: the pack's floor.
void UserSpacePass(const std::string& from, const std::string& to, std::uintmax_t dataBytes,
                   std::uintmax_t memoBytes) {
  std::vector<char> buf(1 << 20);
  for (const char* name : {"/VRN5.DBF", "/VRN5.DBT"}) {
    int in = ::open((from + name).c_str(), O_RDONLY);
    while (::read(in, buf.data(), buf.size()) > 0) {
    }
    ::close(in);
  }
  for (auto [name, bytes] : {std::pair{"/Temp.DBF", dataBytes}, std::pair{"/Temp.DBT", memoBytes}}) {
    const std::string path = to + name;
    ::unlink(path.c_str());
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    for (std::uintmax_t left = bytes; left > 0;) {
      const std::size_t n = std::size_t(std::min<std::uintmax_t>(left, buf.size()));
      if (::write(out, buf.data(), n) != ssize_t(n)) std::abort();
      left -= n;
    }
    ::fsync(out);
    ::close(out);
    ::unlink(path.c_str());
  }
}

void Restore(const std::string& pristine, const std::string& work) {
  fs::remove_all(work);
  fs::create_directories(work);
  PlainCopy(pristine + "/VRN5.DBF", work + "/VRN5.DBF");
  PlainCopy(pristine + "/VRN5.DBT", work + "/VRN5.DBT");
}

double PackInProcess(const std::string& work, bool sync) {
  packer::PackerOptions options;
  options.Folder = work + "/";
  options.SyncFiles = sync;
  door::DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  const auto start = Clock::now();
  const int code = packer::RunPacker(options, db, kit);
  const double took = Seconds(start);
  if (code != 0) {
    std::fprintf(stderr, "pack failed\n");
    std::exit(1);
  }
  return took;
}

// VmHWM of a running process, in kB (0 once it is gone).
long PeakOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

// Runs the real program in work; its wall time and peak resident size (kB), read from
// the system while it runs (the resident size counted from the start of the program,
// not of the fork).
// onTerminal: on a pseudo-terminal of 80 x 25 whose output this process reads (the
// screen drawn as a user sees it); else with its output to /dev/null (plain lines).
double PackProgram(const std::string& work, long& peakKb, bool onTerminal) {
  const auto start = Clock::now();
  int master = -1;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_t pid = onTerminal ? forkpty(&master, nullptr, nullptr, &size) : fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    if (!onTerminal) {
      int null = ::open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
    }
    char* argv[] = {const_cast<char*>(VORPACK_PATH), nullptr};
    char term[] = "TERM=xterm";
    char* envp[] = {term, nullptr};
    execve(VORPACK_PATH, argv, envp);
    _exit(127);
  }
  int status = 0;
  peakKb = 0;
  char drain[65536];
  for (;;) {
    if (master >= 0) {
      struct pollfd p {master, POLLIN, 0};
      if (poll(&p, 1, 2) > 0 && read(master, drain, sizeof drain) < 0 && errno != EINTR) {
        close(master);
        master = -1;
      }
    } else {
      usleep(2000);
    }
    const long kb = PeakOf(pid);
    peakKb = std::max(peakKb, kb);
    if (waitpid(pid, &status, WNOHANG) != 0) break;
  }
  if (master >= 0) close(master);
  const double took = Seconds(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "vorpack failed (status %d)\n", status);
    std::exit(1);
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string root = argc > 2 ? argv[2] : "";
  if (root.empty()) {
    char tmpl[] = "/tmp/packbench-XXXXXX";
    root = mkdtemp(tmpl);
  }
  const std::string pristine = root + "/log", work = root + "/work", copy = root + "/copy";
  fs::create_directories(pristine);
  fs::create_directories(copy);

  auto start = Clock::now();
  // Made in a child process, so that this one stays small (the measured vorpack is
  // forked from it).
  if (const pid_t maker = fork(); maker == 0) {
    std::mt19937 rng(7);
    auto specs = packtest::SomeRecords(records, 0, 0, [&](int) { return std::size_t(rng() % 8001); });
    for (auto& r : specs) {
      r.Deleted = rng() % 100 < 30;
      if (rng() % 100 < 5) r.Grown = packtest::MemoFor(0, 2000 + rng() % 6000);
    }
    _exit(packtest::WriteLog(pristine, specs) ? 0 : 1);
  }
  int status = 0;
  wait(&status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "could not make the log\n");
    return 1;
  }
  const auto dataBytes = fs::file_size(pristine + "/VRN5.DBF");
  const auto memoBytes = fs::file_size(pristine + "/VRN5.DBT");
  std::printf("log: %d records, data file %.1f MB, memo file %.1f MB (made in %.1f s)\n", records,
              dataBytes / 1e6, memoBytes / 1e6, Seconds(start));

  // The packed sizes, for the user-space pass.
  Restore(pristine, work);
  PackInProcess(work, false);
  const auto packedData = fs::file_size(work + "/VRN5.DBF");
  const auto packedMemoBytes = fs::file_size(work + "/VRN5.DBT");

  double floor = 1e9, pass = 1e9, bare = 1e9, synced = 1e9, program = 1e9, terminal = 1e9;
  long peakKb = 0;
  for (int round = 0; round < 5; ++round) {
    start = Clock::now();
    UserSpacePass(pristine, copy, packedData, packedMemoBytes);
    pass = std::min(pass, Seconds(start));
    start = Clock::now();
    PlainCopy(pristine + "/VRN5.DBF", copy + "/VRN5.DBF");
    PlainCopy(pristine + "/VRN5.DBT", copy + "/VRN5.DBT");
    floor = std::min(floor, Seconds(start));
    Restore(pristine, work);
    bare = std::min(bare, PackInProcess(work, false));
    Restore(pristine, work);
    synced = std::min(synced, PackInProcess(work, true));
    Restore(pristine, work);
    long kb = 0;
    program = std::min(program, PackProgram(work, kb, false));
    peakKb = std::max(peakKb, kb);
    Restore(pristine, work);
    terminal = std::min(terminal, PackProgram(work, kb, true));
    peakKb = std::max(peakKb, kb);
  }
  const auto packedMemo = fs::file_size(work + "/VRN5.DBT");
  std::printf("packed memo file %.1f MB\n\n", packedMemo / 1e6);
  std::printf("%-44s %9s %9s %9s\n", "", "seconds", "x copy", "x pass");
  std::printf("%-44s %9.3f %9.2f %9.2f\n", "floor: plain copy of both files", floor, 1.0, floor / pass);
  std::printf("%-44s %9.3f %9.2f %9.2f\n", "floor: user-space pass (read, write, fsync)", pass,
              pass / floor, 1.0);
  std::printf("%-44s %9.3f %9.2f %9.2f\n", "pack, without the final syncs", bare, bare / floor,
              bare / pass);
  std::printf("%-44s %9.3f %9.2f %9.2f\n", "pack, with the final syncs", synced, synced / floor,
              synced / pass);
  std::printf("%-44s %9.3f %9.2f %9.2f\n", "vorpack program (syncs, output to /dev/null)", program,
              program / floor, program / pass);
  std::printf("%-44s %9.3f %9.2f %9.2f\n", "vorpack program (syncs, on a terminal)", terminal,
              terminal / floor, terminal / pass);
  std::printf("\nvorpack peak resident size: %.1f MB (limit 10 MB)\n", peakKb / 1024.0);
  std::printf("target: vorpack program within 1.4 x of the user-space pass: %s\n",
              std::max(program, terminal) <= 1.4 * pass ? "met" : "NOT met");
  if (argc <= 2) fs::remove_all(root);
  return 0;
}
