// vorlan's start-up on a 100,000-record log, with and without door mode, and the
// resident memory of a running vorlan; each figure beside a baseline measured in the same
// run on the same machine.
//
//   in process   start to the first key wait of the main menu (everything the program
//                does: configuration, drop file and key digest, new-records check, log
//                open, main screen), on the test screen. Baseline: opening and closing
//                the same two files through the engine, the least any start-up does.
//   real process fork of the real vorlan on a pseudo-terminal until the main menu's
//                prompt arrives on it. Baseline: a shell printing the same prompt on
//                the same kind of terminal.
//   memory       VmRSS (and the peak, VmHWM) of vorlan waiting at the main menu.
//                Baseline: /bin/cat waiting on a terminal.
//
// Targets: main screen within 50 ms (300 ms in door mode), under 10 MB resident.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorlan/startup.h"
#include "engine/dbf_table.h"
#include "engine/dbt_file.h"
#include "db/new_log.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 100000;
constexpr int kRecordLength = 431;
constexpr const char* kPrompt = "Press the <H> key for help.";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A log of kRecords records, each with a short memo of its own, and the configuration
// for one mode ("N" local shared, "ND" door) in directory dir.
void BuildLog(const std::string& dir) {
  std::string why;
  if (tools::CreateEmptyLog(dir, why) != 0) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
  }
  const std::string dbfPath = dir + "/VRN5.DBF";
  std::string dbf;
  {
    std::ifstream in(dbfPath, std::ios::binary);
    dbf.assign(std::istreambuf_iterator<char>(in), {});
  }
  const int headerLength = uint8_t(dbf[8]) | uint8_t(dbf[9]) << 8;
  dbf.resize(size_t(headerLength));
  std::string dbt(512, '\0');
  for (int i = 0; i < kRecords; ++i) {
    std::string rec(kRecordLength, ' ');
    const std::string name = "Record " + std::to_string(i + 1);
    rec.replace(1, name.size(), name);
    rec.replace(1 + 22 + 12 + 7 + 23 + 23 + 31 + 25 + 10 + 20 + 19 + 27 + 27 + 26 + 24 + 52 + 1 + 40,
                8, "03/14/91");
    char ref[16];
    std::snprintf(ref, sizeof ref, "%10d", i + 1);
    rec.replace(kRecordLength - 10, 10, ref);
    dbf += rec;
    std::string memo = "memo of " + name + "\x1a\x1a";
    memo.resize(512, '\0');
    dbt += memo;
  }
  dbf += '\x1a';
  for (int b = 0; b < 4; ++b) dbf[4 + size_t(b)] = char((kRecords >> (8 * b)) & 0xFF);
  const int32_t next = kRecords + 1;
  for (int b = 0; b < 4; ++b) dbt[size_t(b)] = char((next >> (8 * b)) & 0xFF);
  WriteFile(dbfPath, dbf);
  WriteFile(dir + "/VRN5.DBT", dbt);
  std::vector<std::string> door(31, "0");
  door[9] = "JOHN SMITH";
  door[13] = "SECRET";
  door[16] = "03/13/91";
  WriteFile(dir + "/DOOR.SYS", CrLf(door));
}

void Configure(const std::string& dir, const std::string& modes) {
  std::vector<std::string> lines = {"Bench Log", "", "General", "Open", "112 007 015 012",
                                    modes, ""};
  for (int i = 1; i <= 16; ++i) lines.push_back("Label " + std::to_string(i));
  WriteFile(dir + "/Vrn5s.CFG", CrLf(lines));
}

// Start to the first key wait of the main menu, in this process on the test screen.
double InProcessStartup(const std::string& dir) {
  door::Session s;
  door::DbLayer db;
  vor::ScreenKit kit = vor::MakeTestScreen();
  Clock::time_point first{};
  kit.test->onWait = [&first](vor::ScreenKit& k) {
    if (first == Clock::time_point{}) first = Clock::now();
    vor::PushKeys(k, {vor::KeyEscape});
  };
  door::DoorEnvironment env;
  env.GetEnv = [](std::string_view name) {
    return name == "VRKEY" ? std::string("bench-user-key") : std::string();
  };
  env.FindConfigFile = [dir](std::string_view name) { return dir + "/" + std::string(name); };
  env.LargestFreeBlock = [] { return std::size_t(1) << 20; };
  const Clock::time_point start = Clock::now();
  if (door::RunVorlan(s, db, kit, env) != 0) {
    std::fprintf(stderr, "vorlan did not start\n");
    std::exit(1);
  }
  return Ms(first - start);
}

double EngineOpenClose(const std::string& dir) {
  const Clock::time_point start = Clock::now();
  engine::TablePtr table;
  engine::MemoPtr memo;
  if (engine::OpenTable(dir + "/VRN5.DBF", 1, table) != 0 ||
      engine::OpenMemoFile(dir + "/VRN5.DBT", 1, memo) != 0) std::exit(1);
  engine::CloseMemoFile(memo);
  engine::CloseTable(table);
  return Ms(Clock::now() - start);
}

struct ProcessRun {
  double msToPrompt = 0;
  long rssKb = 0, peakKb = 0;
};

long StatusField(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// Starts argv on a new pseudo-terminal (80 x 25) in dir and waits for needle on it.
ProcessRun RunOnTerminal(const std::string& dir, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env, const std::string& needle,
                         const std::string& quitKeys) {
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(strdup(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ProcessRun run;
  std::string seen;
  char buf[4096];
  while (seen.find(needle) == std::string::npos) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) {
      std::fprintf(stderr, "no prompt from %s\n", argv[0].c_str());
      kill(pid, SIGKILL);
      std::exit(1);
    }
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, size_t(n));
  }
  run.msToPrompt = Ms(Clock::now() - start);
  usleep(200 * 1000);  // settled at the prompt
  run.rssKb = StatusField(pid, "VmRSS:");
  run.peakKb = StatusField(pid, "VmHWM:");
  if (!quitKeys.empty() && write(master, quitKeys.data(), quitKeys.size()) < 0) kill(pid, SIGTERM);
  if (quitKeys.empty()) kill(pid, SIGTERM);
  // Drain until the program ends, so it is not blocked writing its last screen.
  for (;;) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    if (read(master, buf, sizeof buf) <= 0) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return run;
}

}  // namespace

int main() {
  const std::string root = (std::filesystem::temp_directory_path() / "vordoorbench-XXXXXX").string();
  std::string tmpl = root;
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string dir = tmpl;
  std::printf("building a log of %d records in %s ...\n", kRecords, dir.c_str());
  BuildLog(dir);
  // The configuration names the log and the drop file relative to the working directory.
  if (chdir(dir.c_str()) != 0) return 1;

  constexpr int kRuns = 15;
  std::vector<double> local, door, base;
  for (int i = 0; i < kRuns; ++i) {
    Configure(dir, "N");
    local.push_back(InProcessStartup(dir));
    Configure(dir, "ND");
    door.push_back(InProcessStartup(dir));
    base.push_back(EngineOpenClose(dir));
  }

  const std::vector<std::string> localEnv = {"TERM=xterm", "LANG=C.UTF-8", "VRKEY=bench-user-key"};
  const std::vector<std::string> doorEnv = {"TERM=ansi-bbs", "LANG=C", "LC_ALL=C"};
  std::vector<double> pLocal, pDoor, pShell;
  long rss = 0, peak = 0, rssDoor = 0, peakDoor = 0, rssCat = 0;
  const std::string echo = std::string("printf '%s' '") + kPrompt + "'; read x";
  for (int i = 0; i < 7; ++i) {
    Configure(dir, "N");
    ProcessRun l = RunOnTerminal(dir, {VORLAN_PATH}, localEnv, kPrompt, "\x1b");
    Configure(dir, "ND");
    ProcessRun d = RunOnTerminal(dir, {VORLAN_PATH}, doorEnv, kPrompt, "\x1b");
    ProcessRun sh = RunOnTerminal(dir, {"/bin/sh", "-c", echo}, localEnv, kPrompt, "\n");
    pLocal.push_back(l.msToPrompt);
    pDoor.push_back(d.msToPrompt);
    pShell.push_back(sh.msToPrompt);
    rss = std::max(rss, l.rssKb);
    peak = std::max(peak, l.peakKb);
    rssDoor = std::max(rssDoor, d.rssKb);
    peakDoor = std::max(peakDoor, d.peakKb);
  }
  {
    ProcessRun cat = RunOnTerminal(dir, {"/bin/sh", "-c", "printf ready; exec cat"}, localEnv,
                                   "ready", "");
    rssCat = cat.rssKb;
  }
  if (chdir("/") != 0) return 1;
  std::filesystem::remove_all(dir);

  std::printf("\n%-44s %10s %10s %8s\n", "start-up to the main screen (median)", "vorlan", "baseline",
              "target");
  std::printf("%-44s %8.2f ms %7.2f ms %5s ms\n", "in process, local (engine open+close)",
              Median(local), Median(base), "50");
  std::printf("%-44s %8.2f ms %7.2f ms %5s ms\n", "in process, door mode (engine open+close)",
              Median(door), Median(base), "300");
  std::printf("%-44s %8.2f ms %7.2f ms %5s ms\n", "real process on a pty, local (sh echo)",
              Median(pLocal), Median(pShell), "50");
  std::printf("%-44s %8.2f ms %7.2f ms %5s ms\n", "real process on a pty, door mode (sh echo)",
              Median(pDoor), Median(pShell), "300");
  std::printf("\n%-44s %10s %10s %8s\n", "resident memory at the main menu", "vorlan", "cat",
              "target");
  std::printf("%-44s %7ld kB %7ld kB %5s MB\n", "VmRSS, local", rss, rssCat, "10");
  std::printf("%-44s %7ld kB %7s    %5s\n", "VmHWM (peak), local", peak, "", "");
  std::printf("%-44s %7ld kB %7ld kB %5s MB\n", "VmRSS, door mode", rssDoor, rssCat, "10");
  std::printf("%-44s %7ld kB %7s    %5s\n", "VmHWM (peak), door mode", peakDoor, "", "");
  return 0;
}
