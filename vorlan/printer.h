// The printer behind the P key: the system's print queue (CUPS), or a printer device
// file written directly.
//
// Which printer: the environment variable VORLAN_PRINTER names a CUPS queue; unset or
// empty, the CUPS default destination is used. A value that starts with "/" names a
// device file instead (/dev/usb/lp0, /dev/lp0), opened for writing and appended to.
//
// Ready means: for a queue, the queue exists, is not stopped and accepts jobs; for a
// device file, it opens for writing without blocking and, where the device answers the
// parallel-port status request, the status says selected, not busy and not out of paper.
//
// A job is the bytes exactly as given, sent to a queue as one raw job (no filter), or
// written whole to the device. Everything goes through one replaceable seam so that tests
// can put a fake printer in its place.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace door {

struct PrinterSeam {
  // Whether the printer can take a job now.
  std::function<bool()> Ready;
  // Sends one job; false with the system's reason in why when it could not be sent whole.
  std::function<bool(std::string_view bytes, std::string& why)> Print;
};

// Where VORLAN_PRINTER (or its absence) sends jobs.
struct PrinterTarget {
  bool Device = false;  // a device file rather than a queue
  std::string Name;     // the queue (empty: the CUPS default) or the device file's path
};
PrinterTarget PrinterTargetFromEnvironment();

// The seam onto CUPS and device files, for the target given when a call is made.
PrinterSeam SystemPrinter();
// The seam PrinterReady and SendToPrinter use; starts as SystemPrinter().
PrinterSeam& ActivePrinter();

// Installs a seam for the lifetime of the object and restores the previous one after.
struct ScopedPrinter {
  explicit ScopedPrinter(PrinterSeam seam);
  ~ScopedPrinter();
  ScopedPrinter(const ScopedPrinter&) = delete;
  ScopedPrinter& operator=(const ScopedPrinter&) = delete;
  PrinterSeam Saved;
};

bool PrinterReady();
bool SendToPrinter(std::string_view bytes, std::string& why);

// A printer for tests: answers Ready with ready, keeps every job, or fails with why.
struct FakePrinter {
  bool ready = true;
  bool fail = false;
  std::string why = "printer on fire";
  int readyCalls = 0;
  std::vector<std::string> jobs;
};
PrinterSeam FakePrinterSeam(FakePrinter& fake);

// The queue's and device's own checks, for the tests of the real printer.
bool QueueReady(const std::string& queue);
bool QueuePrint(const std::string& queue, std::string_view bytes, std::string& why);
bool DeviceReady(const std::string& path);
bool DevicePrint(const std::string& path, std::string_view bytes, std::string& why);

}  // namespace door
