// A CUPS daemon of the test's own: its configuration, spool, cache and log folders in a
// temporary directory, listening on a free port of 127.0.0.1 only, run as whoever runs
// the test, and libcups pointed at it through CUPS_SERVER. libcups never sees the user's
// own settings: HOME and CUPS_SERVERROOT name empty folders of the test's, so neither
// ~/.cups/lpoptions (a personal default printer) nor /etc/cups/client.conf or
// /etc/cups/lpoptions are read, and LPDEST, PRINTER and CUPS_USER are cleared. Three raw queues:
//   vortest     idle and accepting (the default destination)
//   vorstopped  stopped
//   vorreject   not accepting jobs
// Their back end is a small script that copies each job's bytes to jobs/<queue>.<job-id>;
// tests/e2e/cupsd_files.py writes the folder, for these tests and the end-to-end ones.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/test_files.h"

namespace printtest {

inline constexpr const char* kCupsd = "/usr/sbin/cupsd";

class PrivateCupsd {
 public:
  testfiles::TempDir Dir;
  int Port = 0;
  pid_t Pid = -1;
  std::string Problem;  // why it could not be started

  PrivateCupsd() {
    if (access(kCupsd, X_OK) != 0) {
      Problem = std::string(kCupsd) + " is not installed";
      return;
    }
    Port = FreePort();
    if (!WriteFiles()) {
      Problem = std::string("the private cupsd's folder could not be written (") +
                VOR_CUPSD_FILES + ")";
      return;
    }
    std::string conf = Dir.File("cupsd.conf"), files = Dir.File("cups-files.conf");
    std::vector<char*> argv = {const_cast<char*>(kCupsd), const_cast<char*>("-f"),
                               const_cast<char*>("-c"), conf.data(), const_cast<char*>("-s"),
                               files.data(), nullptr};
    const pid_t parent = getpid();
    Pid = fork();
    if (Pid == 0) {
      // The daemon ends with the test, however the test ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      execv(kCupsd, argv.data());
      _exit(127);
    }
    if (Pid < 0) {
      Problem = "cupsd could not be started";
      return;
    }
    const std::string server = "127.0.0.1:" + std::to_string(Port);
    std::filesystem::create_directories(Dir.Path / "home");
    std::filesystem::create_directories(Dir.Path / "client");
    setenv("HOME", Dir.File("home").c_str(), 1);
    setenv("CUPS_SERVERROOT", Dir.File("client").c_str(), 1);
    for (const char* name : {"LPDEST", "PRINTER", "CUPS_USER", "CUPS_ENCRYPTION"}) unsetenv(name);
    setenv("CUPS_SERVER", server.c_str(), 1);
    setenv("IPP_PORT", std::to_string(Port).c_str(), 1);
    for (int i = 0; i < 200 && !Answers(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!Answers()) Problem = "cupsd did not answer; see " + Dir.File("log/error_log");
  }
  ~PrivateCupsd() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      int status = 0;
      waitpid(Pid, &status, 0);
    }
  }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // The bytes of the jobs the queue's back end received, in job order; waits up to 20 s
  // for count jobs.
  std::vector<std::string> Jobs(const std::string& queue, size_t count) const {
    std::vector<std::string> jobs;
    for (int i = 0; i < 400; ++i) {
      jobs = JobsNow(queue);
      if (jobs.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return jobs;
  }
  std::vector<std::string> JobsNow(const std::string& queue) const {
    std::vector<std::pair<long, std::string>> found;
    for (const auto& e : std::filesystem::directory_iterator(Dir.Path / "jobs")) {
      const std::string name = e.path().filename().string();
      if (name.rfind(queue + ".", 0) != 0 || name.size() <= queue.size() + 1) continue;
      const std::string id = name.substr(queue.size() + 1);
      if (id.find_first_not_of("0123456789") != std::string::npos) continue;
      found.emplace_back(std::stol(id), testfiles::ReadBytes(e.path().string()));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> jobs;
    for (auto& [id, bytes] : found) jobs.push_back(std::move(bytes));
    return jobs;
  }

 private:
  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }

  bool Answers() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }

  // The folder and its queues, written by the script the end-to-end tests use too.
  bool WriteFiles() {
    std::string dir = Dir.Path.string(), port = std::to_string(Port);
    std::vector<char*> argv = {const_cast<char*>(VOR_TEST_PYTHON),
                               const_cast<char*>(VOR_CUPSD_FILES), dir.data(), port.data(),
                               nullptr};
    const pid_t child = fork();
    if (child == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
};

}  // namespace printtest
