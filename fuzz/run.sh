#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a bounded time on a copy of its seed corpus (the checked-in corpus is
# never written to). Exits non-zero when a target finds anything.
#
#   bash fuzz/run.sh [BUILD_DIR]      default BUILD_DIR: build-fuzz in the repository
#   FUZZ_SECONDS=600 bash fuzz/run.sh a longer run (default 60 seconds per target)
#   FUZZ_TARGETS="text_ops" ...       only the named targets
#   FUZZ_PARALLEL=1 ...               one target at a time (default: one per core)
#
# A crash, a leak or a broken rule leaves its input in BUILD_DIR/findings/<target>/; copy it
# to fuzz/regressions/ and run the target on it to reproduce: BUILD_DIR/<target> FILE.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
build=${1:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(${FUZZ_TARGETS:-address_pattern claims configuration json_documents line_reader log_shape log_source origin_query text_ops})
cxx=${FUZZ_CXX:-clang++}
jobs=${FUZZ_JOBS:-8}

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (install clang and libclang-rt-14-dev)" >&2
  exit 1
fi

mkdir -p "$build/obj" "$build/findings"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top/src"
       -fsanitize=address,undefined -fno-sanitize-recover=all)

# The program's sources, without its entry and the tests, into one archive: each target
# takes from it only what it needs. The objects are rebuilt when their source is newer.
sources=()
while IFS= read -r source; do
  sources+=("$source")
done < <(find "$top/src" -name '*.cc' ! -name '*_test.cc' ! -name 'program.cc' | sort)

compile() {
  local source=$1 object=$2
  if [[ ! -f $object || $source -nt $object ]] || \
     find "$top/src" -name '*.h' -newer "$object" | grep -q .; then
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$object"
  fi
}
export -f compile

objects=()
pids=()
for source in "${sources[@]}"; do
  relative=${source#"$top/src/"}
  object="$build/obj/${relative//\//_}.o"
  objects+=("$object")
  compile "$source" "$object" &
  pids+=($!)
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid"
done
rm -f "$build/libkestrane_fuzz.a"
ar rcs "$build/libkestrane_fuzz.a" "${objects[@]}"

# The libraries the program links: a target takes from them what its objects need (the
# register's code hashes files with libcrypto's SHA-256, the journal inflates with zlib).
for target in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -I"$top" -Wall -Wextra -Wpedantic -Werror -fsanitize=fuzzer \
    "$here/${target}_fuzzer.cc" "$build/libkestrane_fuzz.a" -larchive -lcrypto -lz -o "$build/$target"
done

# One target: the inputs of earlier findings first (each must pass again), then the fuzzing.
# What it prints goes to BUILD_DIR/findings/<target>.out, and its verdict to .failed.
fuzz_target() {
  local target=$1 out="$build/findings/$1.out"
  rm -f "$build/findings/$target.failed"
  : >"$out"
  for reproducer in "$here/regressions/$target"-*; do
    [[ -f $reproducer ]] || continue
    if ! "$build/$target" "$reproducer" >"$build/findings/$target.regression.log" 2>&1; then
      tail -n 30 "$build/findings/$target.regression.log" >>"$out"
      echo "== fuzz $target: regression input $reproducer fails again" >>"$out"
      touch "$build/findings/$target.failed"
    fi
  done
  local work status=0 runs
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$build/findings/$target"
  cp "$here/corpus/$target/"* "$work/corpus/" 2>/dev/null || true
  (cd "$build/findings/$target" &&
     "$build/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
       -rss_limit_mb=2048 -max_len=4096 "$work/corpus" >"$work/log" 2>&1) || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  if ((status != 0)); then
    tail -n 60 "$work/log" >>"$out"
    echo "== fuzz $target: FINDING after ${runs:-?} inputs (exit $status);" \
         "input in $build/findings/$target/" >>"$out"
    touch "$build/findings/$target.failed"
  else
    echo "== fuzz $target: ${runs:-?} inputs, no finding" >>"$out"
  fi
  rm -rf "$work"
}

# Each target is one process on one core: as many run side by side as the machine has
# cores, so that the run takes about seconds * targets / cores, and each prints in turn.
parallel=${FUZZ_PARALLEL:-$(nproc)}
echo "== fuzz: ${#targets[@]} targets, $seconds s each, $parallel at a time"
running=()
for target in "${targets[@]}"; do
  fuzz_target "$target" &
  running+=($!)
  if ((${#running[@]} >= parallel)); then
    wait "${running[0]}"
    running=("${running[@]:1}")
  fi
done
wait
failed=()
for target in "${targets[@]}"; do
  cat "$build/findings/$target.out"
  if [[ -f $build/findings/$target.failed ]]; then
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "== fuzz: findings in ${failed[*]}"
  exit 1
fi
echo "== fuzz: no finding"
