#!/usr/bin/env bash
# The log scan benchmark: a check run whose mailer log is a generated 100 MiB and 1 GiB log
# of each mix of generate_log.cc, timed side by side with the limit and with grep. Every row
# names its mix.
#
#   bash bench/log_scan.sh [release build folder] [runs]
#   KESTRANE_BENCH_MIXES="fdhub names-fd" bash bench/log_scan.sh ...   only the mixes named
#
# The mixes: sessions, transfers and fdhub (FrontDoor: an ordinary system, a busy one, a
# hub whose lines are a fifth received files), binkd and binkdhub (binkd: interleaved
# sessions; a hub with reused PIDs, all five marks, feeds of 40 to 400 files), and names-fd
# and names-binkd (an inbound of a hub's 2,000 recurring ARCmail names, which half of the
# received lines name, several hundred times each in the 1 GiB log). See generate_log.cc.
#
# The build folder (default build-release) must hold a Release build of kestrane and the
# bench programs (kestrane_bench_generate_log, _count_cr, _time_run); this script builds
# nothing. In a fresh temporary folder it generates the logs (fixed seed), an inbound folder
# with the files the generator names (the ten planted files of the last session, and the
# 2,000 recurring names), and a configuration whose safe list lists their senders, so every
# file verifies and nothing is moved or logged. Each round then runs, one after another, on
# each log:
#
#   kestrane (full scan)      the check run, KESTRANE.CFG, its output to a file
#   count_cr                  read() in 16 KiB blocks, memchr for CR (LF in a binkd log): the
#                             limit
#   grep                      LC_ALL=C grep -F -c RCVD (rcvd: in a binkd log), its output sent
#                             to a pipe
#   kestrane (express)        the check run with EXPRESS 8192, its output to a file
#   kestrane (start)          kestrane --version: the program's start and exit, no log read
#
# The figures are of whole-process wall-clock times with the logs in the page cache (a first
# untimed round warms it). The times are medians of the rounds (default 7, at least 5; the
# express and start runs nine times a round, their times being a few milliseconds, and a
# round counts their median); each ratio is the median of the ratios within the rounds
# (paired), so that the machine's load, which changes from round to round, cancels. Peak
# resident memory is measured under GNU time (/usr/bin/time, Debian's package "time"), which
# runs the kestrane process itself: a child that a script forks reports the script's pages.
# Without GNU time the script says so and takes wait4's figure of the same process instead.
#
# The targets, for each mix: the full scan of the 1 GiB log within 1.1 x the limit and 0.8 x
# grep for a FrontDoor mix, 1.3 x the limit and 0.8 x grep for a binkd mix, 1.5 x the limit
# for a names mix; the express run less the program's start within 1 % of the full scan, and
# the express run, the peak memory and the full scan's time per byte flat from 100 MiB to
# 1 GiB (within 1.1 x). An express run is mostly the program's start (loading its libraries,
# a few milliseconds), which the full scan's own speed does not change; the tail read is what
# the target is about. In the names mixes the recurring files are not all in the tail, so
# the express scan gives way to the full scan, as it must.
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
gnu_time=/usr/bin/time
if ! "$gnu_time" -f %M true >/dev/null 2>&1; then
  echo "GNU time is missing (sudo apt-get install time): peak memory is wait4's figure" >&2
  gnu_time=
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-logbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

all_mixes="sessions transfers fdhub names-fd binkd binkdhub names-binkd"
read -r -a mixes <<<"${KESTRANE_BENCH_MIXES:-$all_mixes}"
for mix in "${mixes[@]}"; do
  [[ " $all_mixes " == *" $mix "* ]] || { echo "unknown mix $mix ($all_mixes)" >&2; exit 2; }
done
sizes=(100M 1G)
is_binkd() { [[ $1 == binkd || $1 == binkdhub || $1 == names-binkd ]]; }

# One system per mix and log size (the folder MIX.SIZE): FD.LOG, the inbound folder IN and
# the two configurations.
setup() {
  local dir=$work/$1.$2 mix=$1 size=$2
  mkdir -p "$dir/IN"
  local common="INBOUND IN\r\nLOGFILE FD.LOG\r\nBAD_DIR BAD\r\n"
  if is_binkd "$mix"; then
    "$generate" "$dir/FD.LOG" "$size" "$mix" "$dir/IN" >"$dir/planted"
    common+="LOG_FORMAT BINKD\r\n"
  else
    "$generate" "$dir/FD.LOG" "$size" "$mix" >"$dir/planted"
  fi
  local senders
  senders=$(awk '$1 == "sender" {printf " %s", $2}' "$dir/planted")
  awk '$1 == "file" {print $2}' "$dir/planted" | while read -r name; do
    printf 'benchmark file\r\n' >"$dir/IN/$name"
  done
  local safelist="SAFELIST\r\nARCMAIL$senders\r\n*.TIC$senders\r\n*.ZIP$senders\r\n"
  printf "$common$safelist" >"$dir/KESTRANE.CFG"
  printf "${common}EXPRESS 8192\r\n$safelist" >"$dir/EXPRESS.CFG"
}

# Checks once that every planted file verifies from the log and nothing is moved.
verify() {
  local dir=$work/$1 config=$2
  (cd "$dir" && "$kestrane" "/C$config" >"$dir/out.txt")
  local marked
  marked=$(grep -c '^\*TARGET FILE\*' "$dir/out.txt" || true)
  if grep -q '^Moving\|^Unlisted' "$dir/out.txt" || ((marked < 10)); then
    echo "the $1 run with $config did not verify all its files:" >&2
    head -c 20000 "$dir/out.txt" >&2
    exit 1
  fi
}

# Prints "seconds peak_kib" of one run of the command, in the system's folder; the output
# of a kestrane run goes to the file out.txt there.
timed() {
  local dir=$work/$1
  shift
  local seconds kib code
  read -r seconds kib code < <(cd "$dir" && "$time_run" -o "$dir/out.txt" "$@")
  ((code == 0)) || { echo "$* exited with $code" >&2; exit 1; }
  echo "$seconds $kib"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "Load before: $(uptime)"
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

commands=(full count_cr grep express start)
run_one() {  # system command
  local system=$1 log=$work/$1/FD.LOG mix=${1%.*}
  case $2 in
    full) timed "$system" "$kestrane" /CKESTRANE.CFG ;;
    count_cr)
      if is_binkd "$mix"; then
        timed "$system" "$count_cr" "$log" lf
      else
        timed "$system" "$count_cr" "$log"
      fi
      ;;
    grep)
      local word=RCVD
      is_binkd "$mix" && word=rcvd:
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
# side under the same load of the machine. times[system.command] holds a round's seconds a
# line, in the order of the rounds; kib[system.command] the peak memory of each run.
declare -A times kib_of
for ((round = 1; round <= runs; ++round)); do
  for system in "${systems[@]}"; do
    for command in "${commands[@]}"; do
      # An express run or a start takes a few milliseconds, where the machine's noise is
      # of their size: they run several times a round, and the round takes their median.
      # (The express run of a names mix is a full scan.)
      repeats=1
      if [[ $command == start || ($command == express && $system != names-*) ]]; then
        repeats=9
      fi
      round_times=""
      for ((again = 0; again < repeats; ++again)); do
        read -r seconds kib < <(run_one "$system" "$command")
        round_times+="$seconds"$'\n'
        kib_of[$system.$command]+="$kib"$'\n'
      done
      times[$system.$command]+="$(median <<<"$round_times")"$'\n'
    done
  done
done

# Peak resident memory of the kestrane process itself, under GNU time: three runs each.
declare -A peak
for system in "${systems[@]}"; do
  for command in full express; do
    config=KESTRANE.CFG
    [[ $command == express ]] && config=EXPRESS.CFG
    if [[ -n $gnu_time ]]; then
      values=""
      for again in 1 2 3; do
        (cd "$work/$system" && "$gnu_time" -f %M -o "$work/rss" "$kestrane" "/C$config" \
          >"$work/$system/out.txt")
        values+="$(tail -n 1 "$work/rss")"$'\n'
      done
      peak[$system.$command]=$(median <<<"$values")
    else
      peak[$system.$command]=$(awk 'NF' <<<"${kib_of[$system.$command]}" | median)
    fi
  done
done

secs() { awk 'NF' <<<"${times[$1]}" | median; }
# The median of the rounds' ratios of two commands: paired, round by round.
paired() {
  paste <(awk 'NF' <<<"${times[$1]}") <(awk 'NF' <<<"${times[$2]}") |
    awk '{printf "%.6f\n", $1 / $2}' | median
}
# (express - start) / full, round by round.
paired_beyond() {
  paste <(awk 'NF' <<<"${times[$1.express]}") <(awk 'NF' <<<"${times[$1.start]}") \
    <(awk 'NF' <<<"${times[$1.full]}") |
    awk '{d = $1 - $2; printf "%.6f\n", (d > 0 ? d : 0) / $3}' | median
}
fmt() { awk -v v="$1" 'BEGIN {printf "%.3f", v}'; }
check() {  # label value target
  local verdict
  verdict=$(awk -v v="$2" -v t="$3" 'BEGIN {print (v <= t) ? "ok" : "OVER"}')
  printf '%-58s %8s   target <= %-5s %s\n' "$1" "$(fmt "$2")" "$3" "$verdict"
}
scale() { printf '%-58s %8s   (for scale)\n' "$1" "$(fmt "$2")"; }

printf '\nMedians of %d rounds (seconds; peak resident KiB of kestrane%s)\n' "$runs" \
  "${gnu_time:+ under GNU time}"
printf '%-32s %12s %12s\n' "" 100MiB 1GiB
for mix in "${mixes[@]}"; do
  for command in "${commands[@]}"; do
    printf '%-32s %12.4f %12.4f\n' "$mix: $command" "$(secs "$mix.100M.$command")" \
      "$(secs "$mix.1G.$command")"
  done
  for command in full express; do
    printf '%-32s %12d %12d\n' "$mix: peak KiB ($command)" "${peak[$mix.100M.$command]}" \
      "${peak[$mix.1G.$command]}"
  done
done

printf '\nRatios (paired medians)\n'
for mix in "${mixes[@]}"; do
  small=$mix.100M large=$mix.1G
  case $mix in
    names-*) limit_target=1.5 grep_target= ;;
    binkd*) limit_target=1.3 grep_target=0.8 ;;
    *) limit_target=1.1 grep_target=0.8 ;;
  esac
  scale "$mix: full 100 MiB / count_cr 100 MiB (the limit)" "$(paired "$small.full" "$small.count_cr")"
  check "$mix: full 1 GiB / count_cr 1 GiB (the limit)" \
    "$(paired "$large.full" "$large.count_cr")" "$limit_target"
  scale "$mix: full 100 MiB / grep 100 MiB" "$(paired "$small.full" "$small.grep")"
  if [[ -n $grep_target ]]; then
    check "$mix: full 1 GiB / grep 1 GiB" "$(paired "$large.full" "$large.grep")" "$grep_target"
  else
    scale "$mix: full 1 GiB / grep 1 GiB" "$(paired "$large.full" "$large.grep")"
  fi
  scale "$mix: grep 1 GiB / count_cr 1 GiB" "$(paired "$large.grep" "$large.count_cr")"
  scale "$mix: express 1 GiB / full 1 GiB (the express share)" \
    "$(paired "$large.express" "$large.full")"
  express_growth=$(awk -v a="$(secs "$large.express")" -v b="$(secs "$small.express")" \
    'BEGIN {print a / b}')
  if [[ $mix == names-* ]]; then
    # Most of the 2,000 files are not named in the tail: the full scan decides them.
    scale "$mix: express 1 GiB / express 100 MiB (a full scan)" "$express_growth"
  else
    check "$mix: (express - start) 1 GiB / full 1 GiB" "$(paired_beyond "$large")" 0.01
    check "$mix: express 1 GiB / express 100 MiB" "$express_growth" 1.1
  fi
  check "$mix: peak memory full 1 GiB / 100 MiB" \
    "$(awk -v a="${peak[$large.full]}" -v b="${peak[$small.full]}" 'BEGIN {print a / b}')" 1.1
  bytes_ratio=$(awk -v a="$(stat -c %s "$work/$large/FD.LOG")" \
    -v b="$(stat -c %s "$work/$small/FD.LOG")" 'BEGIN {print a / b}')
  check "$mix: growth: (full 1 GiB / full 100 MiB) per byte" \
    "$(awk -v a="$(secs "$large.full")" -v b="$(secs "$small.full")" -v r="$bytes_ratio" \
      'BEGIN {print a / b / r}')" 1.1
done
echo
echo "Load after: $(uptime)"
