// Cost of the screen's idle pass and of a full redraw through the terminal back end into
// a pseudo-terminal. The full redraw is the baseline: it is what the idle pass would cost
// if every pass resent the screen. Bytes per pass are reported beside the times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "screen/dates.h"
#include "screen/screen_kit.h"

namespace vor {
namespace {

// A pseudo-terminal whose other side is read (and counted) by a thread, as a terminal would.
struct PtySink {
  int master = -1, slave = -1;
  std::atomic<bool> stop{false};
  std::atomic<long long> bytes{0};
  std::thread reader;
  PtySink() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    openpty(&master, &slave, nullptr, nullptr, &ws);
    reader = std::thread([this] {
      char buf[65536];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          ssize_t n = read(master, buf, sizeof buf);
          if (n > 0) bytes += n;
        }
      }
    });
  }
  ~PtySink() {
    stop = true;
    reader.join();
    close(slave);
    close(master);
  }
};

ScreenKit MainScreen(PtySink& sink) {
  TerminalOptions o;
  o.inFd = o.outFd = sink.slave;
  o.charset = TerminalOptions::Charset::Utf8;
  o.installSignalHandlers = false;
  o.extendedKeys = false;
  ScreenKit kit = MakeTerminalScreen(o);
  DrawFrame(kit, 1, 1, 80, 24, 0x07, 0x70, " Demo Log ");
  WriteAt(kit, "Start: ../../.. \x07 ..:..  Stop: ../../.. \x07 ..:..  ET: ..:..  Time:", 2, 3, 0x0F);
  for (int r = 3; r < 22; ++r) WriteAt(kit, std::string(76, char('A' + r % 26)), r, 3, 0x07);
  FlushScreen(kit);
  return kit;
}

// One idle pass of the main loop: the clock is rewritten and the screen flushed; only the
// clock's cells changed.
void BM_IdlePassClockRow(benchmark::State& state) {
  PtySink sink;
  ScreenKit kit = MainScreen(sink);
  usleep(50000);
  long long start = sink.bytes;
  int32_t t = 0;
  for (auto _ : state) {
    WriteAt(kit, FormatClockTime("hh:mm:ss", t++ % 86400), 2, 71, 0x07);
    FlushScreen(kit);
  }
  usleep(50000);
  state.counters["bytes_per_pass"] =
      benchmark::Counter(double(sink.bytes - start) / double(state.iterations()));
}
BENCHMARK(BM_IdlePassClockRow);

// Baseline: every cell of the screen changes and is sent.
void BM_FullRedraw(benchmark::State& state) {
  PtySink sink;
  ScreenKit kit = MainScreen(sink);
  usleep(50000);
  long long start = sink.bytes;
  int n = 0;
  for (auto _ : state) {
    char fill = char('a' + n++ % 26);
    for (int r = 1; r <= 24; ++r) WriteAt(kit, std::string(80, fill), r, 1, uint8_t(0x07 + (n & 1) * 0x10));
    FlushScreen(kit);
  }
  usleep(50000);
  state.counters["bytes_per_pass"] =
      benchmark::Counter(double(sink.bytes - start) / double(state.iterations()));
}
BENCHMARK(BM_FullRedraw);

// The pass with nothing changed: only the comparison of the cells.
void BM_IdlePassNothingChanged(benchmark::State& state) {
  PtySink sink;
  ScreenKit kit = MainScreen(sink);
  for (auto _ : state) FlushScreen(kit);
}
BENCHMARK(BM_IdlePassNothingChanged);

}  // namespace
}  // namespace vor

BENCHMARK_MAIN();
