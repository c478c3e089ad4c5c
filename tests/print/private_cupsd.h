// A CUPS daemon of the test's own: its configuration, spool, cache and log folders in a
// temporary directory, listening on a free port of 127.0.0.1 only, run as whoever runs
// the test, and libcups pointed at it through CUPS_SERVER. Three raw queues:
//   vortest     idle and accepting (the default destination)
//   vorstopped  stopped
//   vorreject   not accepting jobs
// Their back end is a small script that copies each job's bytes to jobs/<queue>.<job-id>.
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
#include <sys/stat.h>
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
    WriteFiles();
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

  void WriteFiles() {
    namespace fs = std::filesystem;
    const std::string d = Dir.Path.string();
    for (const char* sub : {"bin/backend", "spool/temp", "log", "cache", "state", "jobs"})
      fs::create_directories(Dir.Path / sub);
    // cupsd runs its back ends through its own helper programs.
    fs::create_directory_symlink("/usr/lib/cups/daemon", Dir.Path / "bin/daemon");
    const std::string backend = Dir.File("bin/backend/vorcapture");
    testfiles::WriteBytes(backend, std::string("#!") + VOR_TEST_PYTHON + R"(
import os, sys
if len(sys.argv) == 1:
    print('direct vorcapture "Unknown" "Job capture"')
    sys.exit(0)
path = os.environ["DEVICE_URI"].split(":", 1)[1]
if len(sys.argv) > 6:
    with open(sys.argv[6], "rb") as f:
        data = f.read()
else:
    data = sys.stdin.buffer.read()
out = "%s.%s" % (path, sys.argv[1])
with open(out + ".part", "wb") as f:
    f.write(data)
os.rename(out + ".part", out)
)");
    // Not executable by others: cupsd, when run as root, then runs it as root as well.
    chmod(backend.c_str(), 0700);
    testfiles::WriteBytes(Dir.File("cupsd.conf"),
                          "Listen 127.0.0.1:" + std::to_string(Port) + "\n" + R"(LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order Allow,Deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order Deny,Allow
  </Limit>
</Policy>
)");
    testfiles::WriteBytes(Dir.File("cups-files.conf"),
                          "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nTempDir " + d +
                              "/spool/temp\nServerBin " + d + "/bin\nCacheDir " + d +
                              "/cache\nStateDir " + d + "/state\nAccessLog " + d +
                              "/log/access_log\nErrorLog " + d + "/log/error_log\nPageLog " + d +
                              "/log/page_log\nPrintcap " + d + "/printcap\nFileDevice No\n");
    std::string printers;
    const struct {
      const char *name, *state, *accepting;
      bool isDefault;
    } queues[] = {{"vortest", "Idle", "Yes", true}, {"vorstopped", "Stopped", "Yes", false},
                  {"vorreject", "Idle", "No", false}};
    for (const auto& q : queues)
      printers += std::string(q.isDefault ? "<DefaultPrinter " : "<Printer ") + q.name +
                  ">\nInfo " + q.name + "\nDeviceURI vorcapture:" + d + "/jobs/" + q.name +
                  "\nState " + q.state + "\nType 4\nAccepting " + q.accepting +
                  "\nShared No\n</Printer>\n";
    testfiles::WriteBytes(Dir.File("printers.conf"), printers);
  }
};

}  // namespace printtest
