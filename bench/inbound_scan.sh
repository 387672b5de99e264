#!/usr/bin/env bash
# The inbound scan benchmark: 5,000 files, 50 masks, the scan against a listing per mask.
#
#   bash bench/inbound_scan.sh [runs]
#
# Builds a Release tree in build-bench/ (or uses $KESTRANE_BUILD when it names a configured
# build folder) and prints the medians and ratios.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTRANE_BUILD:-$top/build-bench}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=ON >/dev/null
fi
cmake --build "$build" --target kestrane_bench_inbound_scan -j8 >/dev/null
"$build/bench/kestrane_bench_inbound_scan" "${1:-9}"
