#!/bin/sh
# The user's roads end to end, beside their floors, in one run (see bench/README.md):
#
#   bench/roads.sh [RECORDS [ROUNDS]]
#
# builds a Release tree with the benchmarks (build/bench), makes a log of RECORDS records
# (100,000 by default; 1000000 to check that the figures grow linearly) in a scratch
# folder on disk (ROADS_WORK, default /var/tmp/vor-roads-RECORDS; made once and kept for
# the next run), and prints every table and the table of targets. ROUNDS timed rounds
# (default 5, 3 at 1,000,000 records) after one warm-up round.
set -eu

records=${1:-100000}
case $records in '' | *[!0-9]*) echo "usage: bench/roads.sh [RECORDS [ROUNDS]]" >&2; exit 2 ;; esac
if [ "$records" -ge 1000000 ]; then rounds=${2:-3}; else rounds=${2:-5}; fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ROADS_BUILD:-$root/build/bench}
work=${ROADS_WORK:-/var/tmp/vor-roads-$records}
jobs=${ROADS_JOBS:-6}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOR_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target roads_bench roads_log road_floor >/dev/null

mkdir -p "$work"
stamp="$work/log/made-for-$records"
if [ ! -f "$stamp" ]; then
  echo "making a log of $records records in $work/log ..."
  rm -rf "$work/log"
  "$build/bench/roads/roads_log" "$work/log" "$records"
  sync
  touch "$stamp"
fi
exec "$build/bench/roads/roads_bench" "$work" "$rounds"
