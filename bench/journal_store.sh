#!/usr/bin/env bash
# The log journal's store does not grow a run's memory with the journal: a register of
# 10,000 receipts and one of 1,000,000, and on each what a run does with it (lookups of 50
# inbound names, 100 new receipts, the drop of old ones, the commit). Prints each run's wall
# time and peak memory, and fails when the large journal's run takes more than twice the
# memory of the small one's.
#
#   bash bench/journal_store.sh [release build dir]
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build-release}" && pwd)
store=$build/bench/kestrane_bench_journal_store
time_run=$build/bench/kestrane_bench_time_run
for program in "$store" "$time_run"; do
  if [[ ! -x $program ]]; then
    echo "missing $program: build the Release tree first (see the README)" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

declare -A memory
for count in 10000 1000000; do
  "$store" fill "$work/state-$count.db" "$count"
  # time_run prints the seconds, the peak memory in KiB and the exit code.
  read -r seconds kib code < <("$time_run" "$store" run "$work/state-$count.db")
  if [[ $code != 0 ]]; then
    echo "the run on $count receipts failed ($code)" >&2
    exit 1
  fi
  memory[$count]=$kib
  printf '%8d receipts: a run %6.3f s, peak %6d KiB\n' "$count" "$seconds" "$kib"
done
ratio=$(awk -v a="${memory[1000000]}" -v b="${memory[10000]}" 'BEGIN { printf "%.2f", a / b }')
echo "peak memory, 1,000,000 receipts against 10,000: ${ratio}x"
awk -v r="$ratio" 'BEGIN { exit !(r <= 2) }' || { echo "the journal grows the run's memory" >&2; exit 1; }
