// What the packer's tests share: a pack of a folder with the console kept, the two files
// as bytes, the names left beside them, and a seam that stops a run at a fault.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_layer.h"
#include "engine/file_faults.h"
#include "screen/screen_kit.h"
#include "tests/common/test_files.h"
#include "vorpack/packer.h"

namespace packtest {

using testfiles::ReadBytes;
using testfiles::TempDir;
using testfiles::WriteBytes;

inline constexpr int kMemoFieldOffset = 431 - 10;

struct Outcome {
  int Code = -1;
  vor::ScreenKit Kit = vor::MakeTestScreen();
};

inline Outcome Pack(const TempDir& dir) {
  Outcome out;
  packer::PackerOptions options;
  options.Folder = dir.Dir();
  options.OutputBufferBytes = 4096;  // several writes even for small logs
  options.MemoWindowBytes = 16384;   // and several memo reads
  door::DbLayer db;
  out.Code = packer::RunPacker(options, db, out.Kit);
  return out;
}

struct Files {
  std::string Dbf, Dbt;
  bool operator==(const Files&) const = default;
};

inline Files Snapshot(const TempDir& dir) {
  return {ReadBytes(dir.File("VRN5.DBF")), ReadBytes(dir.File("VRN5.DBT"))};
}

inline void Restore(const TempDir& dir, const Files& f) {
  for (const auto& e : std::filesystem::directory_iterator(dir.Path)) std::filesystem::remove(e.path());
  WriteBytes(dir.File("VRN5.DBF"), f.Dbf);
  WriteBytes(dir.File("VRN5.DBT"), f.Dbt);
}

inline std::vector<std::string> Leftovers(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path)) {
    const std::string n = e.path().filename().string();
    if (n != "VRN5.DBF" && n != "VRN5.DBT") names.push_back(n);
  }
  return names;
}

// Everything the console shows, row after row.
inline std::string ScreenText(const vor::ScreenKit& kit) {
  std::string text;
  for (int row = 1; row <= vor::ScreenRows; ++row) text += vor::TextAt(kit, row, 1, vor::ScreenCols) + "\n";
  return text;
}

// A seam that, once the fault of the plan has fired, fails every further call of any
// kind: the run stops there as if the process had died (files close as the system would
// close them).
inline engine::FileSeam StoppingSeam(engine::FaultPlan& plan, bool& stopped, bool stop) {
  using K = engine::FaultPlan::Kind;
  engine::FileSeam s = engine::FaultingFileSeam(plan);
  const engine::FileSeam real = engine::RealFileSeam();
  auto due = [&plan](K k) {
    const int n = ++plan.Calls[k];
    return plan.FailAt[k] != 0 && (plan.Sticky ? n >= plan.FailAt[k] : n == plan.FailAt[k]);
  };
  // The switch's own calls count as renames and syncs.
  s.RenameNoReplace = [due, real, &plan](const char* a, const char* b) {
    if (due(K::Rename)) { errno = plan.Errno; return -1; }
    return real.RenameNoReplace(a, b);
  };
  s.SyncDirectory = [due, real, &plan](const char* d) {
    if (due(K::Sync)) { errno = plan.Errno; return -1; }
    return real.SyncDirectory(d);
  };
  if (!stop) return s;
  auto fired = [&plan](K k) { return plan.FailAt[k] != 0 && plan.Calls[k] >= plan.FailAt[k]; };
  auto wrap = [&](auto& member, K k) {
    auto inner = member;
    member = [inner, k, fired, &stopped](auto... a) {
      if (stopped) { errno = EIO; return decltype(inner(a...))(-1); }
      auto r = inner(a...);
      if (fired(k)) stopped = true;
      return r;
    };
  };
  wrap(s.Open, K::Open);
  wrap(s.PRead, K::Read);
  wrap(s.PWrite, K::Write);
  wrap(s.Truncate, K::Truncate);
  wrap(s.DataSync, K::Sync);
  wrap(s.Lock, K::Lock);
  wrap(s.Stat, K::Stat);
  wrap(s.StatPath, K::Stat);
  wrap(s.Rename, K::Rename);
  wrap(s.Unlink, K::Unlink);
  wrap(s.RenameNoReplace, K::Rename);
  wrap(s.SyncDirectory, K::Sync);
  wrap(s.OpenAt, K::Open);
  wrap(s.UnlinkAt, K::Unlink);
  wrap(s.StatAt, K::Stat);
  wrap(s.ChangeMode, K::Attr);
  wrap(s.ChangeOwner, K::Attr);
  return s;
}

}  // namespace packtest
