// Print queues through libcups, loaded when a queue is first asked for (see printer.h).
// The library's few functions are looked up by name; its header gives their types only,
// so the program does not link it.
#include <cstdlib>
#include <cstring>
#include <string>

#include <cups/cups.h>
#include <dlfcn.h>

#include "vorlan/printer.h"

namespace door {

namespace {

const char kNoLibrary[] = "the printing library is not installed";

// The functions of libcups that printing calls.
struct CupsApi {
  decltype(&cupsSetPasswordCB2) SetPasswordCB2 = nullptr;
  decltype(&cupsGetNamedDest) GetNamedDest = nullptr;
  decltype(&cupsFreeDests) FreeDests = nullptr;
  decltype(&cupsGetOption) GetOption = nullptr;
  decltype(&cupsLastErrorString) LastErrorString = nullptr;
  decltype(&cupsCreateJob) CreateJob = nullptr;
  decltype(&cupsStartDocument) StartDocument = nullptr;
  decltype(&cupsWriteRequestData) WriteRequestData = nullptr;
  decltype(&cupsFinishDocument) FinishDocument = nullptr;
  decltype(&cupsCancelJob2) CancelJob2 = nullptr;
};

template <typename Fn>
bool Find(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  return fn != nullptr;
}

// The library loaded (a second load of the same one gives the same handle; it is never
// unloaded, as libcups keeps state of its own) and its functions found. False when it
// cannot be loaded or lacks one of them.
bool LoadCups(const std::string& name, CupsApi& api) {
  void* lib = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  return Find(lib, "cupsSetPasswordCB2", api.SetPasswordCB2) &&
         Find(lib, "cupsGetNamedDest", api.GetNamedDest) &&
         Find(lib, "cupsFreeDests", api.FreeDests) && Find(lib, "cupsGetOption", api.GetOption) &&
         Find(lib, "cupsLastErrorString", api.LastErrorString) &&
         Find(lib, "cupsCreateJob", api.CreateJob) &&
         Find(lib, "cupsStartDocument", api.StartDocument) &&
         Find(lib, "cupsWriteRequestData", api.WriteRequestData) &&
         Find(lib, "cupsFinishDocument", api.FinishDocument) &&
         Find(lib, "cupsCancelJob2", api.CancelJob2);
}

// libcups would ask for a password on the terminal (under the screen) when a server
// wants one; the program gives none, so such a queue is simply not ready.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// The queue's own name: the one given, or the default destination's.
struct QueueDest {
  const CupsApi& Api;
  cups_dest_t* dest = nullptr;
  QueueDest(const CupsApi& api, const std::string& queue) : Api(api) {
    Api.SetPasswordCB2(NoPassword, nullptr);
    dest = Api.GetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(), nullptr);
  }
  ~QueueDest() {
    if (dest) Api.FreeDests(1, dest);
  }
  QueueDest(const QueueDest&) = delete;
  QueueDest& operator=(const QueueDest&) = delete;
  const char* Option(const char* name) const {
    return Api.GetOption(name, dest->num_options, dest->options);
  }
};

std::string LastCupsError(const CupsApi& api, const char* what) {
  const char* text = api.LastErrorString();
  return std::string(what) + ": " + (text && *text ? text : "unknown error");
}

}  // namespace

PrinterCheck QueueCheck(const std::string& queue, const std::string& cupsLibrary) {
  PrinterCheck check;
  check.Where = queue.empty() ? "the default printer" : queue;
  CupsApi api;
  if (!LoadCups(cupsLibrary, api)) {
    check.Failure = kNoLibrary;
    return check;
  }
  QueueDest q(api, queue);
  if (!q.dest) return check;
  if (q.dest->name) check.Where = q.dest->name;
  const char* state = q.Option("printer-state");
  if (state && std::atoi(state) == IPP_PSTATE_STOPPED) return check;
  const char* accepting = q.Option("printer-is-accepting-jobs");
  if (accepting && std::strcmp(accepting, "true") != 0 && std::strcmp(accepting, "1") != 0)
    return check;
  check.Ready = true;
  return check;
}

bool QueuePrint(const std::string& queue, const std::string& cupsLibrary,
                std::string_view bytes, std::string& why) {
  CupsApi api;
  if (!LoadCups(cupsLibrary, api)) {
    why = kNoLibrary;
    return false;
  }
  QueueDest q(api, queue);
  if (!q.dest) {
    why = LastCupsError(api, "no such printer");
    return false;
  }
  const char* name = q.dest->name;
  const int job = api.CreateJob(CUPS_HTTP_DEFAULT, name, "vorlan record", 0, nullptr);
  if (job <= 0) {
    why = LastCupsError(api, "job refused");
    return false;
  }
  bool ok = api.StartDocument(CUPS_HTTP_DEFAULT, name, job, "record", CUPS_FORMAT_RAW, 1) ==
            HTTP_STATUS_CONTINUE;
  if (ok && !bytes.empty())
    ok = api.WriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) ==
         HTTP_STATUS_CONTINUE;
  // The document is finished in every case, so the connection is left clean.
  const ipp_status_t finished = api.FinishDocument(CUPS_HTTP_DEFAULT, name);
  if (ok && finished <= IPP_STATUS_OK_EVENTS_COMPLETE) return true;
  why = LastCupsError(api, "job not sent");
  api.CancelJob2(CUPS_HTTP_DEFAULT, name, job, 0);
  return false;
}

}  // namespace door
