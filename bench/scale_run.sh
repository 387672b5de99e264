#!/usr/bin/env bash
# A whole check run at scale: 5,000 inbound files (ARCmail bundles, .PKT, .TIC, .ZIP, long
# lower-case host names, hidden dot-files) and 500 safe list lines with ARCMAIL expansions,
# with a mailer log that names a sender for most of them, about a third of them unlisted.
# Each run starts from a fresh copy of the inbound directory, since the run moves files.
#
# Then the cost of the sysop's reports: 8,000 files of an unlisted sender moved with
# NETMESSAGE, against the same run without it. A report must cost about what a move does,
# so the run with NETMESSAGE has to stay within twice the time of the run without.
#
#   bash bench/scale_run.sh [release build dir] [runs]
#
# Prints the median wall time and peak memory of the runs, and how many files were moved;
# then the two medians of the report runs and their ratio, and fails past 2.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build-release}" && pwd)
runs=${2:-5}
kestrane=$build/src/main/kestrane
time_run=$build/bench/kestrane_bench_time_run
for program in "$kestrane" "$time_run"; do
  if [[ ! -x $program ]]; then
    echo "missing $program: build the Release tree first (see the README)" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/system/IN" "$work/system/BAD"

# The safe list: two ARCMAIL lines, then 498 masks of their own, each with a few nodes.
{
  echo "INBOUND IN"
  echo "BAD_DIR BAD"
  echo "LOGFILE FD.LOG"
  echo "SAFELIST"
  echo "ARCMAIL 2:250/1 2 3 4 5"
  echo "arcmail 2:251/1"
  for ((i = 0; i < 498; i++)); do
    printf 'F%03d*.* 2:250/%d 2:252/%d %d\n' "$i" "$((i % 7 + 1))" "$i" "$((i + 100))"
  done
} >"$work/system/KESTRANE.CFG"

# The inbound files and the sessions that delivered them. Node 2:250/1 to 2:250/5 is listed
# for ARCmail and some masks; 2:299/n is listed for nothing.
days=(MO TU WE TH FR SA SU)
content=$(printf 'x%.0s' {1..40})
{
  printf -- '----------  Sun 05 May 91, FrontDoor 2.00\r\n'
  for ((i = 0; i < 5000; i++)); do
    case $((i % 5)) in
      0) printf -v name '%08X.%s%d' "$i" "${days[i % 7]}" "$((i % 10))" ;;
      1) printf -v name 'F%03d%04d.PKT' "$((i % 498))" "$i" ;;
      2) printf -v name 'F%03d%04d.TIC' "$((i % 498))" "$i" ;;
      3) printf -v name 'f%03d-a-long-host-name-%04d.zip' "$((i % 498))" "$i" ;;
      4) printf -v name '.F%03d%04d.ZIP' "$((i % 498))" "$i" ;;
    esac
    size=$((i % 40 + 1))
    printf '%s' "${content:0:size}" >"$work/system/IN/$name"
    if ((i % 3 == 0)); then
      sender="2:299/$i@fidonet"
    else
      sender="2:250/$((i % 7 + 1))@fidonet"
    fi
    printf '+ 02:04:15  System %d, Somewhere  %s\r\n' "$i" "$sender"
    printf '= 02:04:15  SYSOP: Sysop Number%d\r\n' "$i"
    printf '* 02:05:01  RCVD %s (%d bytes)\r\n' "${name^^}" "$size"
  done
} >"$work/system/FD.LOG.orig"
cp -a "$work/system/IN" "$work/IN.orig"

times=()
memory=()
moved=0
for ((run = 0; run < runs; run++)); do
  rm -rf "$work/system/IN" "$work/system/BAD"
  cp -a "$work/IN.orig" "$work/system/IN"
  mkdir "$work/system/BAD"
  cp "$work/system/FD.LOG.orig" "$work/system/FD.LOG"
  read -r seconds kib code < <(cd "$work/system" && "$time_run" "$kestrane")
  if [[ $code != 0 ]]; then
    echo "run $run ended with exit code $code" >&2
    exit 1
  fi
  times+=("$seconds")
  memory+=("$kib")
  moved=$(find "$work/system/BAD" -type f | wc -l)
done

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
echo "scale run: 5000 inbound files, 500 safe list lines, $runs runs"
echo "median wall time   $(median "${times[@]}") s"
echo "median peak memory $(median "${memory[@]}") KiB"
echo "files moved        $moved"

# The reports: one unlisted session delivers 8,000 packets, every one of which is moved.
reports=$work/reports
mkdir -p "$reports/IN.orig"
{
  printf -- '----------  Sun 05 May 91, FrontDoor 2.00\r\n'
  printf '+ 02:04:15  Unlisted Point, Nowhere  2:299/1@fidonet\r\n'
  printf '= 02:04:15  SYSOP: Some One\r\n'
  for ((i = 0; i < 8000; i++)); do
    printf -v name 'R%07d.PKT' "$i"
    printf '%s' "${content:0:$((i % 40 + 1))}" >"$reports/IN.orig/$name"
    printf '* 02:05:01  RCVD %s (%d bytes)\r\n' "$name" "$((i % 40 + 1))"
  done
} >"$reports/FD.LOG.orig"
base_config=$(printf '%s\n' "INBOUND IN" "BAD_DIR BAD" "LOGFILE FD.LOG" "SYSOP John Smith" \
  "NET 250" "NODE 10" "NETPATH NETMAIL")
printf '%s\nSAFELIST\n*.PKT 2:250/1\n' "$base_config" >"$reports/PLAIN.CFG"
printf '%s\nNETMESSAGE\nSAFELIST\n*.PKT 2:250/1\n' "$base_config" >"$reports/NETMAIL.CFG"

# One run with the configuration $1; prints its wall time, and checks what it left.
report_run() {
  rm -rf "$reports/IN" "$reports/BAD" "$reports/NETMAIL"
  cp -a "$reports/IN.orig" "$reports/IN"
  mkdir "$reports/BAD" "$reports/NETMAIL"
  cp "$reports/FD.LOG.orig" "$reports/FD.LOG"
  read -r seconds kib code < <(cd "$reports" && "$time_run" "$kestrane" "/C$1")
  if [[ $code != 0 ]]; then
    echo "report run with $1 ended with exit code $code" >&2
    exit 1
  fi
  local want=0
  [[ $1 == NETMAIL.CFG ]] && want=8000
  if [[ $(find "$reports/BAD" -type f | wc -l) != 8000 ||
    $(find "$reports/NETMAIL" -name '*.MSG' | wc -l) != "$want" ]]; then
    echo "report run with $1 did not move 8000 files and store $want messages" >&2
    exit 1
  fi
  echo "$seconds"
}

plain=()
netmail=()
for ((run = 0; run < runs; run++)); do
  plain+=("$(report_run PLAIN.CFG)")
  netmail+=("$(report_run NETMAIL.CFG)")
done
plain_median=$(median "${plain[@]}")
netmail_median=$(median "${netmail[@]}")
ratio=$(awk -v a="$netmail_median" -v b="$plain_median" 'BEGIN { printf "%.2f", a / b }')
echo "report run: 8000 files moved, $runs runs each"
echo "median without NETMESSAGE $plain_median s"
echo "median with NETMESSAGE    $netmail_median s"
echo "ratio                     $ratio (at most 2)"
if awk -v r="$ratio" 'BEGIN { exit !(r > 2) }'; then
  echo "NETMESSAGE costs more than twice the moves alone" >&2
  exit 1
fi
