#!/usr/bin/env bash
# scripts/run-tests.sh on a small CTest project of its own: it says why each skipped test did
# not run (a GoogleTest skip's message, a script's "SKIPPED:" line), and ends with ctest's
# exit code.
#
#   bash run_tests_script_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# project DIR CMAKE-LINES...: a project of shell tests in DIR, configured in DIR/build.
project() {
  local dir=$1
  shift
  mkdir -p "$dir"
  {
    echo 'cmake_minimum_required(VERSION 3.20)'
    echo 'project(skips NONE)'
    echo 'enable_testing()'
    printf '%s\n' "$@"
  } >"$dir/CMakeLists.txt"
  cmake -S "$dir" -B "$dir/build" >/dev/null
}

gtest_skip='add_test(NAME Peer.ReadsTheReports COMMAND sh -c "echo \"[ RUN      ] Peer.ReadsTheReports\"; echo \"peer_test.cc:105: Skipped\"; echo \"crashmail is not installed (apt-get install crashmail)\"; echo; echo \"[  SKIPPED ] Peer.ReadsTheReports (0 ms)\"")
set_tests_properties(Peer.ReadsTheReports PROPERTIES SKIP_REGULAR_EXPRESSION [=[\[  SKIPPED \]]=])'
script_skip='add_test(NAME install_lintian COMMAND sh -c "echo ok: made the package; echo SKIPPED: lintian is not installed; exit 77")
set_tests_properties(install_lintian PROPERTIES SKIP_RETURN_CODE 77)'
passes='add_test(NAME passes COMMAND true)'

project "$work/skips" "$gtest_skip" "$script_skip" "$passes"
output=$(bash "$source_dir/scripts/run-tests.sh" "$work/skips/build" -j2) || fail "skips alone failed: $output"
grep -qxF "  Peer.ReadsTheReports: crashmail is not installed (apt-get install crashmail)" \
  <<<"$output" || fail "no reason for the GoogleTest skip: $output"
grep -qxF "  install_lintian: lintian is not installed" <<<"$output" ||
  fail "no reason for the script's skip: $output"

project "$work/fails" "$passes" 'add_test(NAME fails COMMAND false)'
if output=$(bash "$source_dir/scripts/run-tests.sh" "$work/fails/build" 2>&1); then
  fail "a failed test ended with 0: $output"
fi
grep -qF "Why the skipped" <<<"$output" && fail "reasons without a skipped test: $output"
echo "ok: run-tests.sh tells why each skipped test did not run"
