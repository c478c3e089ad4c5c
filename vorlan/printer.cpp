// The printer (see printer.h): the seam, the choice of target and device files. The
// queues are in cups_queue.cpp.
#include "vorlan/printer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "screen/screen_kit.h"

namespace door {

namespace {

// A wait for the device is cut into pieces this long, so a hang-up is seen soon.
constexpr int kPollSliceMs = 100;

int OpenDevice(const std::string& path) {
  // Without O_CREAT a mistyped path fails instead of leaving a new file behind. O_NONBLOCK keeps
  // the open from hanging and makes a full device answer EAGAIN, which DevicePrint turns into a
  // bounded wait.
  const int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  int fd;
  do fd = ::open(path.c_str(), flags); while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

PrinterTarget PrinterTargetFromEnvironment() {
  PrinterTarget t;
  const char* value = std::getenv("VORLAN_PRINTER");
  if (value && *value) {
    t.Name = value;
    t.Device = t.Name.front() == '/';
  }
  return t;
}

bool PortStatusReady(int status) {
  // The busy and error bits are active low, so a set bit means no trouble, while paper-out is
  // trouble when set. 0xD8 passes; 0xF8, with LP_POUTPA added, does not.
  return (status & LP_PSELECD) && (status & LP_PBUSY) && !(status & LP_POUTPA) &&
         (status & LP_PERRORP);
}

PrinterCheck DeviceCheck(const std::string& path) {
  PrinterCheck check;
  check.Where = path;
  const int fd = OpenDevice(path);
  if (fd < 0) return check;
  check.Ready = true;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    int status = 0;
    // Plain files, and character devices that refuse the request, keep the Ready that the
    // successful open gave.
    if (::ioctl(fd, LPGETSTATUS, &status) == 0) check.Ready = PortStatusReady(status);
  }
  ::close(fd);
  return check;
}

bool DevicePrint(const std::string& path, std::string_view bytes, std::string& why,
                 const DeviceWait& wait) {
  const int fd = OpenDevice(path);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  using Clock = std::chrono::steady_clock;
  // Set once for the whole job, so bytes taken later do not extend it; it is consulted only when a
  // write takes nothing.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait.LimitMs);
  std::size_t done = 0;
  bool ok = true;
  auto fail = [&](std::string reason) {
    why = std::move(reason);
    ok = false;
  };
  while (done < bytes.size()) {
    if (wait.GiveUp && wait.GiveUp()) {
      fail(kPrinterTakesNoData);
      break;
    }
    // A write may take only part: if 300 of 1000 bytes go, done is 300 and the next turn offers
    // the other 700.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      fail(std::strerror(errno));
      break;
    }
    // The device takes nothing now: wait for room, within what is left of the time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      fail(kPrinterTakesNoData);
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    // With 5000 ms left this waits up to 100, with 40 left up to 40; a timeout or EINTR goes round
    // again, past GiveUp and another write.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kPollSliceMs)));
    if (r < 0 && errno != EINTR) {
      fail(std::strerror(errno));
      break;
    }
    // When POLLOUT comes together with a hang-up, the write is tried first and can supply the
    // reason itself.
    if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      fail(kPrinterTakesNoData);  // the device hung up
      break;
    }
  }
  // Closing can report a late error; an earlier reason in why is kept.
  if (::close(fd) != 0 && ok) fail(std::strerror(errno));
  return ok;
}

PrinterSeam SystemPrinter(std::string cupsLibrary) {
  PrinterSeam seam;
  seam.Check = [cupsLibrary] {
    const PrinterTarget t = PrinterTargetFromEnvironment();
    return t.Device ? DeviceCheck(t.Name) : QueueCheck(t.Name, cupsLibrary);
  };
  seam.Print = [cupsLibrary](std::string_view bytes, std::string& why) {
    const PrinterTarget t = PrinterTargetFromEnvironment();
    if (!t.Device) return QueuePrint(t.Name, cupsLibrary, bytes, why);
    DeviceWait wait;
    wait.GiveUp = vor::HangupSignalled;
    return DevicePrint(t.Name, bytes, why, wait);
  };
  return seam;
}

PrinterSeam& ActivePrinter() {
  static PrinterSeam seam = SystemPrinter(kCupsLibrary);
  return seam;
}

// Saved is copied before the body replaces the seam. Nested objects must end in reverse order, or
// an older seam comes back too early.
ScopedPrinter::ScopedPrinter(PrinterSeam seam) : Saved(ActivePrinter()) {
  ActivePrinter() = std::move(seam);
}
ScopedPrinter::~ScopedPrinter() { ActivePrinter() = std::move(Saved); }

PrinterCheck CheckPrinter() { return ActivePrinter().Check(); }

bool SendToPrinter(std::string_view bytes, std::string& why) {
  return ActivePrinter().Print(bytes, why);
}

}  // namespace door
