// The printer behind the P key: the system's print queue (CUPS), or a printer device
// file written directly.
//
// Which printer: the environment variable VORLAN_PRINTER names a CUPS queue; unset or
// empty, the CUPS default destination is used. A value that starts with "/" names a
// device file instead (/dev/usb/lp0, /dev/lp0), opened for writing and appended to.
//
// Ready means: for a queue, the queue exists, is not stopped and accepts jobs; for a
// device file, it opens for writing without blocking and, where the device answers the
// parallel-port status request, the status says selected, not busy, not out of paper and
// no error.
//
// The printing library (libcups) is loaded when a queue is first asked for, not at
// start-up: a program that never prints never maps it. When it cannot be loaded, a queue
// is neither ready nor printable and the check says why.
//
// A job is the bytes exactly as given, sent to a queue as one raw job (no filter), or
// written whole to the device. A device is written without blocking: a device that takes
// no more bytes is waited for with poll, at most DeviceWait::LimitMs in all, and given up
// at once on its hang-up or the program's (SIGHUP, SIGTERM). Everything goes through one
// replaceable seam so that tests can put a fake printer in its place.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace door {

// The library the package depends on for printing, by its run-time name.
inline constexpr const char* kCupsLibrary = "libcups.so.2";

// What a printer's ready test found.
struct PrinterCheck {
  bool Ready = false;
  std::string Where;    // the queue or device file, as a notice names it
  std::string Failure;  // set when the test itself could not be made (no printing library)
};

struct PrinterSeam {
  // Whether the printer can take a job now.
  std::function<PrinterCheck()> Check;
  // Sends one job; false with the system's reason in why when it could not be sent whole.
  std::function<bool(std::string_view bytes, std::string& why)> Print;
};

// Where VORLAN_PRINTER (or its absence) sends jobs.
struct PrinterTarget {
  bool Device = false;  // a device file rather than a queue
  std::string Name;     // the queue (empty: the CUPS default) or the device file's path
};
PrinterTarget PrinterTargetFromEnvironment();

// The seam onto CUPS (loaded from cupsLibrary) and device files, for the target given
// when a call is made.
PrinterSeam SystemPrinter(std::string cupsLibrary);
// The seam CheckPrinter and SendToPrinter use; starts as SystemPrinter(kCupsLibrary).
PrinterSeam& ActivePrinter();

// Installs a seam for the lifetime of the object and restores the previous one after.
struct ScopedPrinter {
  explicit ScopedPrinter(PrinterSeam seam);
  ~ScopedPrinter();
  ScopedPrinter(const ScopedPrinter&) = delete;
  ScopedPrinter& operator=(const ScopedPrinter&) = delete;
  PrinterSeam Saved;
};

PrinterCheck CheckPrinter();
bool SendToPrinter(std::string_view bytes, std::string& why);

// ---- The queue's and the device's own checks, for the tests of the real printer ----

// The queue (empty: the default destination) through the library of that name.
PrinterCheck QueueCheck(const std::string& queue, const std::string& cupsLibrary);
bool QueuePrint(const std::string& queue, const std::string& cupsLibrary,
                std::string_view bytes, std::string& why);

// How long a device that takes no bytes is waited for, and when to stop at once.
struct DeviceWait {
  int LimitMs = 10000;
  std::function<bool()> GiveUp;  // checked while waiting (the program's hang-up)
};
// The reason a job ends with when the device took nothing for the whole wait.
inline constexpr const char* kPrinterTakesNoData = "the printer takes no data";

// The parallel port's status byte (LPGETSTATUS) of a printer that can take a job:
// selected, not busy, paper in, error line high (no error).
bool PortStatusReady(int status);
PrinterCheck DeviceCheck(const std::string& path);
bool DevicePrint(const std::string& path, std::string_view bytes, std::string& why,
                 const DeviceWait& wait);

}  // namespace door
