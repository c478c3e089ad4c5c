#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test,
# gives each fuzz target a short run, then builds and checks the Debian package
# (tools/package.sh). Exits non-zero when anything fails.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh test

# VOR_JOBS: parallel jobs for the builds and the tests (default: every processor).
jobs=${VOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
export VOR_JOBS=$jobs
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVOR_SANITIZE=ON -DVOR_TESTS=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600
# ctest says only "Skipped"; the reason each skipped test gave is in its log.
awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3; next }
     /: Skipped$/ { if ((getline reason) > 0) print "skipped " name ": " reason; next }
     / skipped: / && !/SKIPPED/ { print "skipped " name ": " $0 }' \
  build/test/Testing/Temporary/LastTest.log

# Fuzz targets: clang with libFuzzer, a fixed short run each.
if [ -f tests/fuzz/CMakeLists.txt ]; then
  CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOR_FUZZ=ON -DVOR_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  for target in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    mkdir -p "build/fuzz/corpus-$name"
    seeds=tests/fuzz/seeds  # a target's own seeds: tests/fuzz/seeds_<name without fuzz_>
    [ -d "tests/fuzz/seeds_${name#fuzz_}" ] && seeds="tests/fuzz/seeds_${name#fuzz_}"
    echo "fuzzing $name for ${FUZZ_SECONDS:-20} s"
    "$target" -max_total_time="${FUZZ_SECONDS:-20}" -rss_limit_mb=2048 \
      "build/fuzz/corpus-$name" "$seeds" 2>"build/fuzz/$name.log" \
      || { tail -n 40 "build/fuzz/$name.log"; exit 1; }
  done
fi
# The Debian package: built, its manual pages and lintian checked every time; installed,
# run and removed in a fresh minimal Debian 12 root where this runs as root with
# debootstrap (it says so when it skips that).
tools/package.sh
echo "all tests passed"
