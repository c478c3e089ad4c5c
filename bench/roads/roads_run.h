// What the road benchmark needs to run programs as a user does: whole processes timed
// from fork to reap (with their peak resident size), and a real vorlan on a
// pseudo-terminal whose screen output is timed from a key to the last byte drawn.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace roads {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

[[noreturn]] inline void Fail(const std::string& why) {
  std::fprintf(stderr, "roads_bench: %s\n", why.c_str());
  std::exit(1);
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::vector<char*> CStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// The environment every program gets: a plain terminal, a UTF-8 locale, a user key.
inline std::vector<std::string> ProgramEnv() {
  std::vector<std::string> env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  "VRKEY=roads bench key", "NETNAME=bench"};
  for (const char* name : {"PATH", "HOME"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

struct Ran {
  double seconds = 0;
  long peakKb = 0;  // ru_maxrss: the process's VmHWM
  int status = -1;  // exit code, or -1 when it did not exit normally
};

// Runs argv in cwd with its output thrown away (kept in `output` when given).
inline Ran RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                      std::string* output = nullptr) {
  int pipeFds[2] = {-1, -1};
  if (output && pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe failed");
  const std::vector<std::string> env = ProgramEnv();
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(output ? pipeFds[1] : null, 1);
    dup2(null, 2);
    std::vector<char*> args = CStrings(argv), envp = CStrings(env);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (output) {
    close(pipeFds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) output->append(buf, size_t(n));
    close(pipeFds[0]);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait failed");
  Ran ran;
  ran.seconds = Since(start);
  ran.peakKb = usage.ru_maxrss;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

inline long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// A vorlan on its own pseudo-terminal (80 x 25), started in cwd.
class PtySession {
 public:
  PtySession(const std::string& program, const std::string& cwd, const std::string& name)
      : name_(name) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    const std::vector<std::string> env = ProgramEnv();
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0) Fail("forkpty failed");
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      std::vector<std::string> argv = {program};
      std::vector<char*> args = CStrings(argv), envp = CStrings(env);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
  }
  ~PtySession() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Drain(200);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t Pid() const { return pid_; }

  void Send(const std::string& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
      Fail(name_ + ": cannot write to the terminal");
  }

  // Reads until needle has come (since the last Send), or fails after timeoutMs.
  void WaitFor(const std::string& needle, int timeoutMs = 20000) {
    const Clock::time_point start = Clock::now();
    while (seen_.find(needle) == std::string::npos) {
      if (Since(start) * 1000 > timeoutMs)
        Fail(name_ + ": \"" + needle + "\" did not come; the last output: " + Tail());
      ReadChunk(100);
    }
  }

  // Sends keys and waits for their answer: until needle has come (when given; a needle
  // that does not come within 5 s is noted in Warnings and the step goes on), else until
  // the first output, then until the output has been quiet for quietMs.
  void Step(const std::string& keys, const std::string& needle = "", int quietMs = 60) {
    Drain(0);
    seen_.clear();
    Send(keys);
    const Clock::time_point start = Clock::now();
    if (!needle.empty()) {
      while (seen_.find(needle) == std::string::npos && Since(start) < 5) ReadChunk(100);
      if (seen_.find(needle) == std::string::npos) {
        const std::string w = name_ + ": \"" + needle + "\" did not come; went on after the output";
        if (std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end())
          warnings_.push_back(w);
      }
    } else {
      while (seen_.empty() && Since(start) < 2) ReadChunk(100);
    }
    Drain(quietMs);
  }

  const std::vector<std::string>& Warnings() const { return warnings_; }

  // Sends keys and gives the seconds from the write to the last byte of the screen drawn
  // in answer: the output up to the first chunk that completes marker, and the chunks
  // that follow it within kSameFlushMs (the rest of the same drawing). Output that comes
  // later (the clock's tick once a second) is not counted.
  double Timed(const std::string& keys, const std::string& marker, int timeoutMs = 60000) {
    constexpr double kSameFlushMs = 15;
    Drain(0);
    seen_.clear();
    const Clock::time_point start = Clock::now();
    Send(keys);
    Clock::time_point last{};
    while (seen_.find(marker) == std::string::npos) {
      if (Since(start) * 1000 > timeoutMs)
        Fail(name_ + ": \"" + marker + "\" did not come; the last output: " + Tail());
      if (ReadChunk(100)) last = Clock::now();
    }
    for (;;) {
      if (!ReadChunk(int(kSameFlushMs))) break;
      last = Clock::now();
    }
    return std::chrono::duration<double>(last - start).count();
  }

  const std::string& Seen() const { return seen_; }

  long Kb(const char* field) const { return StatusKb(pid_, field); }

  // The last of the output, control bytes shown as dots.
  std::string Tail() const {
    std::string t = seen_.substr(seen_.size() > 300 ? seen_.size() - 300 : 0);
    for (char& c : t)
      if (static_cast<unsigned char>(c) < 0x20) c = '.';
    return t;
  }

  // Ends the program with Escape at the main menu; gives its exit code (-1: killed by a
  // signal, -2: still running after 10 s).
  int Quit() {
    Step("\x1b", "", 100);
    const Clock::time_point start = Clock::now();
    while (Since(start) < 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ReadChunk(50);
    }
    return -2;
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
  std::vector<std::string> warnings_;

  bool ReadChunk(int timeoutMs) {
    struct pollfd p {fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[16384];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, std::size_t(n));
    return true;
  }

  // Reads until nothing has come for quietMs.
  void Drain(int quietMs) {
    while (ReadChunk(quietMs)) {
    }
  }
};

}  // namespace roads
