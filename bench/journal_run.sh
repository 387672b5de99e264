#!/usr/bin/env bash
# The log journal's run after one session: a check with STATE_FILE whose log gained one
# session since the journal's run before, on a generated log of 10 MiB, of 1 GiB and of
# 10 GiB, for a FrontDoor hub (fdhub) and a binkd hub (binkdhub), timed side by side with
# `kestrane --version`, the program's start. The goals: such a run takes at most 2x the
# start, reads (the --json document's bytes_read) at most 2x the bytes appended, and its
# peak memory does not grow with the log nor with the journal (within 1.1x of the 10 MiB
# system's, whose journal is small).
#
#   bash bench/journal_run.sh [release build folder] [rounds]
#   KESTRANE_BENCH_MIXES="binkdhub" bash bench/journal_run.sh ...   only the mixes named
#   KESTRANE_BENCH_SIZES="10M 100M" bash bench/journal_run.sh ...    other log sizes
#
# The 10 GiB log takes about 1 GiB of disk: 9 GiB of it is a hole (a sparse file, whose
# bytes read as NULs, one long line that names nothing), then a line end and the 1 GiB log.
# Each system's first run reads its whole log and fills its journal (a hub's 1 GiB log gives
# it a receipt for each of about a million names); its time is shown, not judged. Then each
# round appends one session (a generated log of 4 KiB of the same mix, which names the
# inbound's planted files again) to every log and runs, one after another, the check and the
# start, several times each; the times are medians of the rounds and the ratio the median
# of the ratios within the rounds (paired). Peak resident memory is GNU time's figure of the
# kestrane process itself (/usr/bin/time, Debian's package "time"), else wait4's.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build-release}" && pwd)
rounds=${2:-9}
((rounds >= 5)) || { echo "at least 5 rounds" >&2; exit 2; }

kestrane=$build/src/main/kestrane
generate=$build/bench/kestrane_bench_generate_log
time_run=$build/bench/kestrane_bench_time_run
for program in "$kestrane" "$generate" "$time_run"; do
  [[ -x $program ]] || { echo "missing $program: build the Release tree first" >&2; exit 2; }
done
gnu_time=/usr/bin/time
if ! "$gnu_time" -f %M true >/dev/null 2>&1; then
  echo "GNU time is missing (sudo apt-get install time): peak memory is wait4's figure" >&2
  gnu_time=
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-journalbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

all_mixes="fdhub binkdhub"
read -r -a mixes <<<"${KESTRANE_BENCH_MIXES:-$all_mixes}"
for mix in "${mixes[@]}"; do
  [[ " $all_mixes " == *" $mix "* ]] || { echo "unknown mix $mix ($all_mixes)" >&2; exit 2; }
done
read -r -a sizes <<<"${KESTRANE_BENCH_SIZES:-10M 1G 10G}"
[[ ${sizes[0]} == 10M ]] || { echo "the sizes begin with 10M, the memory's baseline" >&2; exit 2; }
is_binkd() { [[ $1 == binkdhub ]]; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Prints "seconds peak_kib" of one run in the system's folder, its output to out.txt there.
timed() {
  local dir=$work/$1
  shift
  local seconds kib code
  read -r seconds kib code < <(cd "$dir" && "$time_run" -o "$dir/out.txt" "$@")
  ((code == 0)) || { echo "$* exited with $code in $dir" >&2; cat "$dir/out.txt" >&2; exit 1; }
  echo "$seconds $kib"
}

# The log of a system: generated, or for 10G a hole of 9 GiB, a line end and the 1 GiB log.
make_log() {  # mix size dir
  local mix=$1 size=$2 dir=$3 generated=$size
  [[ $size == 10G ]] && generated=1G
  if is_binkd "$mix"; then
    "$generate" "$dir/generated.log" "$generated" "$mix" "$dir/IN" >"$dir/planted"
    "$generate" "$dir/session.log" 4K "$mix" "$dir/IN" >/dev/null
  else
    "$generate" "$dir/generated.log" "$generated" "$mix" >"$dir/planted"
    "$generate" "$dir/session.log" 4K "$mix" >/dev/null
  fi
  if [[ $size == 10G ]]; then
    truncate -s 9G "$dir/FD.LOG"
    if is_binkd "$mix"; then printf '\n' >>"$dir/FD.LOG"; else printf '\r\n' >>"$dir/FD.LOG"; fi
    cat "$dir/generated.log" >>"$dir/FD.LOG"
    rm "$dir/generated.log"
  else
    mv "$dir/generated.log" "$dir/FD.LOG"
  fi
}

setup() {  # mix size
  local mix=$1 size=$2 dir=$work/$1.$2
  mkdir -p "$dir/IN" "$dir/BAD"
  make_log "$mix" "$size" "$dir"
  local common="INBOUND IN\r\nLOGFILE FD.LOG\r\nBAD_DIR BAD\r\nSTATE_FILE state.db\r\n"
  is_binkd "$mix" && common+="LOG_FORMAT BINKD\r\n"
  local senders
  senders=$(awk '$1 == "sender" {printf " %s", $2}' "$dir/planted")
  awk '$1 == "file" {print $2}' "$dir/planted" | while read -r name; do
    printf 'benchmark file\r\n' >"$dir/IN/$name"
  done
  printf "${common}SAFELIST\r\nARCMAIL$senders\r\n*.TIC$senders\r\n*.ZIP$senders\r\n" \
    >"$dir/KESTRANE.CFG"
}

# The first run reads the whole log and fills the journal; every file must verify.
first_run() {
  local system=$1 dir=$work/$1 seconds kib
  read -r seconds kib < <(timed "$system" "$kestrane" /CKESTRANE.CFG)
  if grep -q '^Moving\|^Unlisted' "$dir/out.txt" || ! grep -q '^\*TARGET FILE\*' "$dir/out.txt"; then
    echo "the first run of $system did not verify all its files:" >&2
    head -c 20000 "$dir/out.txt" >&2
    exit 1
  fi
  printf '%-18s log %6s MiB, journal %6s MiB: first run %8.3f s, peak %7d KiB\n' "$system" \
    "$(($(stat -c %s "$dir/FD.LOG") >> 20))" "$(($(stat -c %s "$dir/state.db") >> 20))" \
    "$seconds" "$kib"
}

append() { cat "$work/$1/session.log" >>"$work/$1/FD.LOG"; }

echo "Load before: $(uptime)"
echo "Generating the logs and filling the journals in $work ..."
systems=()
for mix in "${mixes[@]}"; do
  for size in "${sizes[@]}"; do
    setup "$mix" "$size"
    first_run "$mix.$size"
    systems+=("$mix.$size")
  done
done
echo "Disk: $(du -sh "$work" | cut -f1) in $work"

# The bytes one appended session makes the run read, from its --json document.
declare -A appended read_bytes
for system in "${systems[@]}"; do
  append "$system"
  (cd "$work/$system" && "$kestrane" --json /CKESTRANE.CFG >"$work/$system/run.json")
  appended[$system]=$(stat -c %s "$work/$system/session.log")
  read_bytes[$system]=$(sed -n 's/^ *"bytes_read": \([0-9]*\),*$/\1/p' "$work/$system/run.json")
  grep -q '"from": [1-9]' "$work/$system/run.json" || { echo "$system: no journal read" >&2; exit 1; }
done

# Rounds: one session appended to each log, then its check and the start, nine times each
# (milliseconds, where the machine's noise is of their size; a round takes their median).
declare -A times ratios kib_of
for ((round = 1; round <= rounds; ++round)); do
  for system in "${systems[@]}"; do
    run_times="" start_times=""
    for again in 1 2 3 4 5 6 7 8 9; do
      append "$system"
      read -r seconds kib < <(timed "$system" "$kestrane" /CKESTRANE.CFG)
      run_times+="$seconds"$'\n'
      kib_of[$system]+="$kib"$'\n'
      read -r seconds kib < <(timed "$system" "$kestrane" --version)
      start_times+="$seconds"$'\n'
    done
    run=$(median <<<"$run_times")
    start=$(median <<<"$start_times")
    times[$system.run]+="$run"$'\n'
    times[$system.start]+="$start"$'\n'
    ratios[$system]+="$(awk -v a="$run" -v b="$start" 'BEGIN { printf "%.4f", a / b }')"$'\n'
  done
done

# Peak resident memory of the kestrane process itself, three runs after a session each.
declare -A peak
for system in "${systems[@]}"; do
  values=""
  for again in 1 2 3; do
    append "$system"
    if [[ -n $gnu_time ]]; then
      (cd "$work/$system" && "$gnu_time" -f %M -o "$work/rss" "$kestrane" /CKESTRANE.CFG \
        >"$work/$system/out.txt")
      values+="$(tail -n 1 "$work/rss")"$'\n'
    else
      values+="$(timed "$system" "$kestrane" /CKESTRANE.CFG | cut -d' ' -f2)"$'\n'
    fi
  done
  peak[$system]=$(median <<<"$values")
done

failed=0
check() {  # value limit what
  if awk -v v="$1" -v l="$2" 'BEGIN { exit !(v <= l) }'; then
    echo "  ok    $3: $1 (at most $2)"
  else
    echo "  FAIL  $3: $1 (at most $2)"
    failed=1
  fi
}
echo
printf '%-18s %10s %10s %8s %10s %10s %9s\n' system run_ms start_ms ratio appended bytes_read peak_KiB
for system in "${systems[@]}"; do
  run=$(median <<<"${times[$system.run]}")
  start=$(median <<<"${times[$system.start]}")
  ratio=$(median <<<"${ratios[$system]}")
  printf '%-18s %10.2f %10.2f %8.2f %10d %10d %9d\n' "$system" "$(awk -v t="$run" 'BEGIN { print t * 1000 }')" \
    "$(awk -v t="$start" 'BEGIN { print t * 1000 }')" "$ratio" "${appended[$system]}" \
    "${read_bytes[$system]}" "${peak[$system]}"
done
echo
for system in "${systems[@]}"; do
  mix=${system%.*}
  echo "$system:"
  check "$(median <<<"${ratios[$system]}")" 2 "the run after one session against the start"
  check "$(awk -v r="${read_bytes[$system]}" -v a="${appended[$system]}" 'BEGIN { printf "%.3f", r / a }')" \
    2 "bytes_read against the bytes appended"
  check "$(awk -v p="${peak[$system]}" -v s="${peak[$mix.10M]}" 'BEGIN { printf "%.3f", p / s }')" \
    1.1 "peak memory against the 10 MiB system's"
done
echo "Load after: $(uptime)"
exit "$failed"
