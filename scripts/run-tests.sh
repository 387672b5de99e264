#!/usr/bin/env bash
# Runs the tests of a build folder as `ctest --output-on-failure` does, and then says for
# every test that was skipped why it did not run: ctest shows a failed test's output, but of
# a skipped one only its name, and a peer that is not installed or a test that needs root
# would go unexplained.
#
#   bash scripts/run-tests.sh [BUILD_DIR] [CTEST-ARGUMENT...]
#
# BUILD_DIR defaults to build; the other arguments go to ctest (-j4, -R NAME, ...). The exit
# code is ctest's.
set -uo pipefail

dir=${1:-build}
(($# > 0)) && shift

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ctest --test-dir "$dir" --output-on-failure "$@" | tee "$summary"
status=${PIPESTATUS[0]}

# ctest ends with "The following tests did not run:" and a line "  4 - NAME (Skipped)" each.
mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$summary")
((${#skipped[@]} == 0)) && exit "$status"

# The reason in a test's output in ctest's log: the message of GTEST_SKIP() (the lines after
# "FILE:LINE: Skipped"), a script's "SKIPPED: why" line, or else its last line.
reason() {
  awk -v name="$1" '
    $0 ~ /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); mine = ($0 == name); next }
    !mine { next }
    /^<end of output>$/ { mine = 0; next }
    /: Skipped$/ { message = 1; next }
    /^\[  SKIPPED \]/ { message = 0; next }
    message && NF { why = why (why == "" ? "" : " ") $0; next }
    /^SKIPPED: / { sub(/^SKIPPED: /, ""); why = $0; next }
    NF && !/^(Output:|-+|\[.*\].*)$/ { last = $0 }
    END { print (why != "" ? why : last) }
  ' "$dir/Testing/Temporary/LastTest.log"
}

echo
echo "Why the skipped tests did not run:"
for name in "${skipped[@]}"; do
  echo "  $name: $(reason "$name")"
done
exit "$status"
