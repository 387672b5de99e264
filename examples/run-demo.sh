#!/usr/bin/env bash
# Runs Kestrane on the demo system in examples/demo and shows what it did.
#
#   bash examples/run-demo.sh
#
# Builds the program into build/ first when needed (installing what the build needs from
# Debian's packages when some of it is missing); uses $KESTRANE instead when that names
# a kestrane binary, and the installed kestrane when run from the installed examples. The
# demo is copied to a fresh folder, so examples/demo stays as it is and the demo can be run
# again and again; the copy is kept, and its path is printed at the end.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

kestrane=${KESTRANE:-}
if [[ -z $kestrane && ! -f $top/CMakeLists.txt ]]; then
  kestrane=kestrane
elif [[ -z $kestrane ]]; then
  bash "$top/scripts/install-build-deps.sh"
  if [[ ! -f $top/build/CMakeCache.txt ]]; then
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$top/build" --target kestrane -j"$(nproc)" >/dev/null
  kestrane=$top/build/src/main/kestrane
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-demo.XXXXXX")
cp -R "$top/examples/demo/." "$work/"
cd "$work"

# show TITLE: a heading between the parts of the demo.
show() { printf '\n=== %s\n' "$1"; }

show "kestrane      (a check run in $work)"
status=0
"$kestrane" || status=$?
echo "(exit code $status)"

show "kestrane 0001abcd.mo1      (the origin query: who sent that file?)"
"$kestrane" 0001abcd.mo1 || true

show "inbound/ after the run: the verified files, the unlisted file, files no mask names"
ls inbound
show "bad/: the files from systems the safe list does not name"
ls bad
show "FD.LOG: the lines Kestrane added to the mailer's log"
tail -n +"$(($(wc -l <"$top/examples/demo/FD.LOG") + 1))" FD.LOG
for message in netmail/*.MSG; do
  [[ -e $message ]] || continue
  show "$message: the report stored for the sysop (its text, after the 190-byte header)"
  tail -c +193 "$message" | tr -d '\000'
done
show "The demo's files after the run are in $work"
exit "$status"
