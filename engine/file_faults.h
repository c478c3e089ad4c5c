// A fault-injecting file seam for tests: wraps another seam and makes the n-th call of a
// kind fail (or every call from the n-th on), counting from when the plan was made.
//
//   FaultPlan plan;
//   plan.FailAt[FaultPlan::Write] = 10;          // the 10th write fails with EIO
//   ScopedFileSeam seam(FaultingFileSeam(plan));
#pragma once

#include <array>
#include <cerrno>

#include "engine/file_seam.h"

namespace engine {

struct FaultPlan {
  // Open counts openat too, Stat fstatat, Unlink unlinkat; Attr is fchmod and fchown.
  enum Kind { Open, Read, Write, Truncate, Sync, Lock, Close, Stat, Rename, Unlink, Attr, KindCount };
  std::array<int, KindCount> FailAt{};   // 1-based call number that fails; 0 never
  std::array<int, KindCount> Calls{};    // calls seen so far
  bool Sticky = false;                   // fail every call from FailAt on, not only that one
  int Errno = EIO;                       // errno of a failing call
  bool ShortWrite = false;               // a failing write stores half its bytes and says so
};

// The seam over base whose calls consult plan (plan must outlive the seam).
FileSeam FaultingFileSeam(FaultPlan& plan, FileSeam base = RealFileSeam());

}  // namespace engine
