// The printer (see printer.h).
#include "vorlan/printer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <cups/cups.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace door {

namespace {

// libcups would ask for a password on the terminal (under the screen) when a server
// wants one; the program gives none, so such a queue is simply not ready.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// The queue's own name: the one given, or the default destination's.
struct QueueDest {
  cups_dest_t* dest = nullptr;
  explicit QueueDest(const std::string& queue) {
    cupsSetPasswordCB2(NoPassword, nullptr);
    dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(), nullptr);
  }
  ~QueueDest() {
    if (dest) cupsFreeDests(1, dest);
  }
  QueueDest(const QueueDest&) = delete;
  QueueDest& operator=(const QueueDest&) = delete;
  const char* Option(const char* name) const {
    return cupsGetOption(name, dest->num_options, dest->options);
  }
};

std::string LastCupsError(const char* what) {
  const char* text = cupsLastErrorString();
  return std::string(what) + ": " + (text && *text ? text : "unknown error");
}

int OpenDevice(const std::string& path, bool nonBlocking) {
  int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC;
  if (nonBlocking) flags |= O_NONBLOCK;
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

bool QueueReady(const std::string& queue) {
  QueueDest q(queue);
  if (!q.dest) return false;
  const char* state = q.Option("printer-state");
  if (state && std::atoi(state) == IPP_PSTATE_STOPPED) return false;
  const char* accepting = q.Option("printer-is-accepting-jobs");
  if (accepting && std::strcmp(accepting, "true") != 0 && std::strcmp(accepting, "1") != 0)
    return false;
  return true;
}

bool QueuePrint(const std::string& queue, std::string_view bytes, std::string& why) {
  QueueDest q(queue);
  if (!q.dest) {
    why = LastCupsError("no such printer");
    return false;
  }
  const char* name = q.dest->name;
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name, "vorlan record", 0, nullptr);
  if (job <= 0) {
    why = LastCupsError("job refused");
    return false;
  }
  bool ok = cupsStartDocument(CUPS_HTTP_DEFAULT, name, job, "record", CUPS_FORMAT_RAW, 1) ==
            HTTP_STATUS_CONTINUE;
  if (ok && !bytes.empty())
    ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) ==
         HTTP_STATUS_CONTINUE;
  // The document is finished in every case, so the connection is left clean.
  const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name);
  if (ok && finished <= IPP_STATUS_OK_EVENTS_COMPLETE) return true;
  why = LastCupsError("job not sent");
  cupsCancelJob2(CUPS_HTTP_DEFAULT, name, job, 0);
  return false;
}

bool DeviceReady(const std::string& path) {
  const int fd = OpenDevice(path, true);
  if (fd < 0) return false;
  bool ready = true;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    int status = 0;
    if (::ioctl(fd, LPGETSTATUS, &status) == 0)
      ready = (status & LP_PSELECD) && (status & LP_PBUSY) && !(status & LP_POUTPA);
  }
  ::close(fd);
  return ready;
}

bool DevicePrint(const std::string& path, std::string_view bytes, std::string& why) {
  const int fd = OpenDevice(path, false);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? std::strerror(errno) : "the printer took no more";
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  return ok;
}

PrinterSeam SystemPrinter() {
  PrinterSeam seam;
  seam.Ready = [] {
    const PrinterTarget t = PrinterTargetFromEnvironment();
    return t.Device ? DeviceReady(t.Name) : QueueReady(t.Name);
  };
  seam.Print = [](std::string_view bytes, std::string& why) {
    const PrinterTarget t = PrinterTargetFromEnvironment();
    return t.Device ? DevicePrint(t.Name, bytes, why) : QueuePrint(t.Name, bytes, why);
  };
  return seam;
}

PrinterSeam& ActivePrinter() {
  static PrinterSeam seam = SystemPrinter();
  return seam;
}

ScopedPrinter::ScopedPrinter(PrinterSeam seam) : Saved(ActivePrinter()) {
  ActivePrinter() = std::move(seam);
}
ScopedPrinter::~ScopedPrinter() { ActivePrinter() = std::move(Saved); }

bool PrinterReady() { return ActivePrinter().Ready(); }

bool SendToPrinter(std::string_view bytes, std::string& why) {
  return ActivePrinter().Print(bytes, why);
}

PrinterSeam FakePrinterSeam(FakePrinter& fake) {
  PrinterSeam seam;
  seam.Ready = [&fake] {
    ++fake.readyCalls;
    return fake.ready;
  };
  seam.Print = [&fake](std::string_view bytes, std::string& why) {
    if (fake.fail) {
      why = fake.why;
      return false;
    }
    fake.jobs.emplace_back(bytes);
    return true;
  };
  return seam;
}

}  // namespace door
