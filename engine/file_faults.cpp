// Fault-injecting seam: each wrapped call counts itself and fails when the plan says so.
#include "engine/file_faults.h"

#include <cerrno>

namespace engine {

namespace {

// True when this call of kind k is to fail (counts the call either way).
bool Due(FaultPlan& plan, FaultPlan::Kind k) {
  // Counting comes before the test, so the first call has number 1 and a FailAt of 0 never
  // matches. With FailAt 3, calls 1 and 2 pass and call 3 fails; call 4 passes again unless Sticky
  // is set.
  int n = ++plan.Calls[k];
  int at = plan.FailAt[k];
  if (at == 0) return false;
  return plan.Sticky ? n >= at : n == at;
}

}  // namespace

// Starts from a copy of base, so the members not replaced below (StatPath, ListDirectory,
// RenameNoReplace, SyncDirectory) go straight to base and are not counted. The lambdas keep a
// pointer to the plan, not a copy: a test may change FailAt, Errno or Sticky between calls and the
// next call sees it.
FileSeam FaultingFileSeam(FaultPlan& plan, FileSeam base) {
  FileSeam s = base;
  FaultPlan* p = &plan;
  s.Open = [p, base](const char* path, int flags, mode_t mode) {
    if (Due(*p, FaultPlan::Open)) { errno = p->Errno; return -1; }
    return base.Open(path, flags, mode);
  };
  s.Close = [p, base](int fd) {
    // The descriptor is released even when the close is made to fail, as the system does.
    int r = base.Close(fd);
    if (Due(*p, FaultPlan::Close)) { errno = p->Errno; return -1; }
    return r;
  };
  // The return type is spelled out because the two returns, the int -1 and base's ssize_t, would
  // otherwise deduce different types.
  s.PRead = [p, base](int fd, void* buf, size_t n, off_t off) -> ssize_t {
    if (Due(*p, FaultPlan::Read)) { errno = p->Errno; return -1; }
    return base.PRead(fd, buf, n, off);
  };
  s.PWrite = [p, base](int fd, const void* buf, size_t n, off_t off) -> ssize_t {
    if (Due(*p, FaultPlan::Write)) {
      // A one-byte write has no half to store, so it fails outright.
      if (p->ShortWrite && n > 1) {
        ssize_t half = base.PWrite(fd, buf, n / 2, off);
        // When base itself stores nothing, control falls through to the plain failure below.
        if (half > 0) {
          // The rest of this write then fails, as on a full disk.
          p->FailAt[FaultPlan::Write] = p->Calls[FaultPlan::Write] + 1;
          return half;
        }
      }
      errno = p->Errno;
      return -1;
    }
    return base.PWrite(fd, buf, n, off);
  };
  s.Truncate = [p, base](int fd, off_t len) {
    if (Due(*p, FaultPlan::Truncate)) { errno = p->Errno; return -1; }
    return base.Truncate(fd, len);
  };
  s.DataSync = [p, base](int fd) {
    if (Due(*p, FaultPlan::Sync)) { errno = p->Errno; return -1; }
    return base.DataSync(fd);
  };
  // Errno decides what the lock helpers report: EAGAIN or EACCES reads as a region held elsewhere,
  // the default EIO as a device fault.
  s.Lock = [p, base](int fd, int cmd, struct flock* l) {
    if (Due(*p, FaultPlan::Lock)) { errno = p->Errno; return -1; }
    return base.Lock(fd, cmd, l);
  };
  s.Stat = [p, base](int fd, struct stat* st) {
    if (Due(*p, FaultPlan::Stat)) { errno = p->Errno; return -1; }
    return base.Stat(fd, st);
  };
  s.Rename = [p, base](const char* a, const char* b) {
    if (Due(*p, FaultPlan::Rename)) { errno = p->Errno; return -1; }
    return base.Rename(a, b);
  };
  s.Unlink = [p, base](const char* path) {
    if (Due(*p, FaultPlan::Unlink)) { errno = p->Errno; return -1; }
    return base.Unlink(path);
  };
  // Shares the Open counter: with FailAt[Open] at 2, an Open followed by an OpenAt fails the
  // OpenAt.
  s.OpenAt = [p, base](int d, const char* n, int f, mode_t m) {
    if (Due(*p, FaultPlan::Open)) { errno = p->Errno; return -1; }
    return base.OpenAt(d, n, f, m);
  };
  s.UnlinkAt = [p, base](int d, const char* n, int f) {
    if (Due(*p, FaultPlan::Unlink)) { errno = p->Errno; return -1; }
    return base.UnlinkAt(d, n, f);
  };
  s.StatAt = [p, base](int d, const char* n, struct stat* st, int f) {
    if (Due(*p, FaultPlan::Stat)) { errno = p->Errno; return -1; }
    return base.StatAt(d, n, st, f);
  };
  s.ChangeMode = [p, base](int fd, mode_t m) {
    if (Due(*p, FaultPlan::Attr)) { errno = p->Errno; return -1; }
    return base.ChangeMode(fd, m);
  };
  s.ChangeOwner = [p, base](int fd, uid_t u, gid_t g) {
    if (Due(*p, FaultPlan::Attr)) { errno = p->Errno; return -1; }
    return base.ChangeOwner(fd, u, g);
  };
  return s;
}

}  // namespace engine
