#!/usr/bin/env bash
# The log scan benchmark: a check run whose mailer log is a generated 100 MiB and 1 GiB log,
# of each of the two mixes of generate_log.cc ("sessions" and "transfers"), timed side by
# side with the limit and with grep. Every row names its mix.
#
#   bash bench/log_scan.sh [release build folder] [runs]
#   KESTRANE_BENCH_MIXES="transfers" bash bench/log_scan.sh ...   only the mixes named
#
# The build folder (default build-release) must hold a Release build of kestrane and the
# bench programs (kestrane_bench_generate_log, _count_cr, _time_run); this script builds
# nothing. In a fresh temporary folder it generates the four logs (fixed seed, see
# generate_log.cc), an inbound folder with the ten files that the last session of each log
# receives, and a configuration whose safe list lists their sender, so every file verifies
# and nothing is moved or logged. Each round then runs, one after another, on each log:
#
#   kestrane (full scan)      the check run, KESTRANE.CFG
#   count_cr                  read() in 16 KiB blocks, memchr for CR: the limit
#   grep                      LC_ALL=C grep -F -c RCVD, its output sent to a pipe
#   kestrane (express)        the check run with EXPRESS 8192
#   kestrane (start)          kestrane --version: the program's start and exit, no log read
#
# The figures are medians of the rounds (default 7, at least 5; the express and start runs
# nine times a round, their times being a few milliseconds) of whole-process wall-clock
# times with the logs in the page cache (a first untimed round warms it), and the peak
# resident memory of the kestrane runs (wait4's ru_maxrss). The ratios are printed against
# their targets, for each mix: full scan <= 2.0 x limit and <= 1.3 x grep on the 1 GiB log,
# peak memory of the 1 GiB run <= 1.1 x the 100 MiB run, express on 1 GiB <= 1.1 x express
# on 100 MiB, and the express run less the program's start <= 1 % of the full scan. An
# express run is mostly the program's start (loading its libraries, a few milliseconds),
# which the full scan's own speed does not change; the tail read is what the target is about.
#
# The "binkd" mix is a binkd log (LOG_FORMAT BINKD, its files stored in IN): its limit is
# count_cr counting line feeds, the line ends of that log, and grep counts "rcvd:".
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build-release}" && pwd)
runs=${2:-7}
((runs >= 5)) || { echo "at least 5 runs" >&2; exit 2; }

kestrane=$build/src/main/kestrane
generate=$build/bench/kestrane_bench_generate_log
count_cr=$build/bench/kestrane_bench_count_cr
time_run=$build/bench/kestrane_bench_time_run
for program in "$kestrane" "$generate" "$count_cr" "$time_run"; do
  [[ -x $program ]] || { echo "missing $program: build the Release tree first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-logbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

read -r -a mixes <<<"${KESTRANE_BENCH_MIXES:-sessions transfers binkd}"
for mix in "${mixes[@]}"; do
  [[ $mix == sessions || $mix == transfers || $mix == binkd ]] || {
    echo "unknown mix $mix (sessions, transfers, binkd)" >&2
    exit 2
  }
done
sizes=(100M 1G)

# One system per mix and log size (the folder MIX.SIZE): FD.LOG, the inbound folder IN and
# the two configurations.
setup() {
  local dir=$work/$1.$2 mix=$1 size=$2
  mkdir -p "$dir/IN"
  local common="INBOUND IN\r\nLOGFILE FD.LOG\r\nBAD_DIR BAD\r\n"
  if [[ $mix == binkd ]]; then
    "$generate" "$dir/FD.LOG" "$size" binkd "$dir/IN" >"$dir/planted"
    common+="LOG_FORMAT BINKD\r\n"
  else
    "$generate" "$dir/FD.LOG" "$size" "$mix" >"$dir/planted"
  fi
  local sender
  sender=$(tail -n 1 "$dir/planted")
  head -n -1 "$dir/planted" | while read -r name; do
    printf 'benchmark file\r\n' >"$dir/IN/$name"
  done
  local safelist="SAFELIST\r\nARCMAIL $sender\r\n*.TIC $sender\r\n*.ZIP $sender\r\n"
  printf "$common$safelist" >"$dir/KESTRANE.CFG"
  printf "${common}EXPRESS 8192\r\n$safelist" >"$dir/EXPRESS.CFG"
}

# Checks once that every planted file verifies from the log and nothing is moved.
verify() {
  local dir=$work/$1 config=$2 output
  output=$(cd "$dir" && "$kestrane" "/C$config")
  local marked
  marked=$(grep -c '^\*TARGET FILE\*' <<<"$output" || true)
  if grep -q '^Moving' <<<"$output" || ((marked < 10)); then
    echo "the $1 run with $config did not verify all ten files:" >&2
    echo "$output" >&2
    exit 1
  fi
}

# Prints "seconds peak_kib" of one run of the command, in the system's folder.
timed() {
  local dir=$work/$1
  shift
  local seconds kib code
  read -r seconds kib code < <(cd "$dir" && "$time_run" "$@")
  ((code == 0)) || { echo "$* exited with $code" >&2; exit 1; }
  echo "$seconds $kib"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "Generating the logs in $work ..."
systems=()
for mix in "${mixes[@]}"; do
  for size in "${sizes[@]}"; do
    setup "$mix" "$size"
    verify "$mix.$size" KESTRANE.CFG
    verify "$mix.$size" EXPRESS.CFG
    systems+=("$mix.$size")
  done
done

declare -A times
commands=(full count_cr grep express start)
run_one() {  # system command
  local system=$1 log=$work/$1/FD.LOG
  case $2 in
    full) timed "$system" "$kestrane" /CKESTRANE.CFG ;;
    count_cr)
      if [[ $system == binkd.* ]]; then
        timed "$system" "$count_cr" "$log" lf
      else
        timed "$system" "$count_cr" "$log"
      fi
      ;;
    grep)
      local word=RCVD
      [[ $system == binkd.* ]] && word=rcvd:
      timed "$system" sh -c 'LC_ALL=C grep -F -c "$2" "$1" | cat' sh "$log" "$word"
      ;;
    express) timed "$system" "$kestrane" /CEXPRESS.CFG ;;
    start) timed "$system" "$kestrane" --version ;;
  esac
}

for system in "${systems[@]}"; do  # warm the page cache
  for command in "${commands[@]}"; do run_one "$system" "$command" >/dev/null; done
done
# The commands of one system run one after another, so that each ratio is of runs side by
# side under the same load of the machine.
for ((round = 1; round <= runs; ++round)); do
  for system in "${systems[@]}"; do
    for command in "${commands[@]}"; do
      # An express run or a start takes a few milliseconds, where the machine's noise is
      # of their size: they run several times a round, so that their medians hold.
      repeats=1
      [[ $command == express || $command == start ]] && repeats=9
      for ((again = 0; again < repeats; ++again)); do
        times[$system.$command]+="$(run_one "$system" "$command")"$'\n'
      done
    done
  done
done

declare -A secs kib
for key in "${!times[@]}"; do
  secs[$key]=$(awk 'NF {print $1}' <<<"${times[$key]}" | median)
  kib[$key]=$(awk 'NF {print $2}' <<<"${times[$key]}" | median)
done

printf '\nMedians of %d rounds (seconds; peak resident KiB of kestrane)\n' "$runs"
printf '%-32s %12s %12s\n' "" 100MiB 1GiB
for mix in "${mixes[@]}"; do
  for command in "${commands[@]}"; do
    printf '%-32s %12.4f %12.4f\n' "$mix: $command" "${secs[$mix.100M.$command]}" \
      "${secs[$mix.1G.$command]}"
  done
  printf '%-32s %12d %12d\n' "$mix: peak KiB (full)" "${kib[$mix.100M.full]}" "${kib[$mix.1G.full]}"
  printf '%-32s %12d %12d\n' "$mix: peak KiB (express)" "${kib[$mix.100M.express]}" \
    "${kib[$mix.1G.express]}"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
beyond() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.6f", (a > b) ? a - b : 0}'; }
check() {  # label value target
  local verdict
  verdict=$(awk -v v="$2" -v t="$3" 'BEGIN {print (v <= t) ? "ok" : "OVER"}')
  printf '%-56s %8s   target <= %-6s %s\n' "$1" "$2" "$3" "$verdict"
}
printf '\nRatios\n'
for mix in "${mixes[@]}"; do
  small=$mix.100M large=$mix.1G
  check "$mix: full 1 GiB / count_cr 1 GiB (the limit)" \
    "$(ratio "${secs[$large.full]}" "${secs[$large.count_cr]}")" 2.0
  check "$mix: full 1 GiB / grep 1 GiB" "$(ratio "${secs[$large.full]}" "${secs[$large.grep]}")" 1.3
  printf '%-56s %8s   (for scale)\n' "$mix: grep 1 GiB / count_cr 1 GiB" \
    "$(ratio "${secs[$large.grep]}" "${secs[$large.count_cr]}")"
  check "$mix: peak memory full 1 GiB / 100 MiB" \
    "$(ratio "${kib[$large.full]}" "${kib[$small.full]}")" 1.1
  check "$mix: express 1 GiB / express 100 MiB" \
    "$(ratio "${secs[$large.express]}" "${secs[$small.express]}")" 1.1
  printf '%-56s %8s   (for scale)\n' "$mix: express 1 GiB / full 1 GiB" \
    "$(ratio "${secs[$large.express]}" "${secs[$large.full]}")"
  check "$mix: (express - start) 1 GiB / full 1 GiB" \
    "$(ratio "$(beyond "${secs[$large.express]}" "${secs[$large.start]}")" "${secs[$large.full]}")" 0.01
done
