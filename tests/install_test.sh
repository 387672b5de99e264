#!/usr/bin/env bash
# Installs Kestrane and runs the installed program on the demo system.
#   bash install_test.sh prefix  BUILD_DIR SOURCE_DIR   cmake --install into a temporary prefix
#   bash install_test.sh package BUILD_DIR SOURCE_DIR   cpack a .deb, dpkg -i it, dpkg -r it
# The package mode installs into the machine's /usr: it needs root and dpkg, and it is
# skipped (exit code 77) without them, or when a kestrane package is installed already.
set -euo pipefail
mode=$1
build=$2
source_dir=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-install.XXXXXX")
installed_package=0
cleanup() {
  if ((installed_package)); then
    dpkg -r kestrane >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}

# expect_file PATH: the installation holds PATH.
expect_file() {
  [[ -f $1 ]] || fail "missing after the installation: $1"
}

# run_demo KESTRANE DOC_DIR: the installed program checks a copy of the installed demo.
run_demo() {
  local kestrane=$1 doc=$2 output status=0
  expect_file "$doc/examples/demo/KESTRANE.CFG"
  cp -R "$doc/examples/demo" "$work/demo"
  output=$(cd "$work/demo" && "$kestrane" </dev/null) || status=$?
  ((status == 0)) || fail "$kestrane on the demo ended with exit code $status: $output"
  for line in "Kestrane v2.00" "Checking INBOUND......" "Moving bad File: 00FA0002.TU0" \
      "Unlisted file not moved...   (GAMES.ZIP)"; do
    grep -qF -- "$line"$'\r' <<<"$output" || fail "the demo run did not print \"$line\": $output"
  done
  [[ -f $work/demo/bad/00FA0002.TU0 ]] || fail "the demo run left 00FA0002.TU0 in the inbound"
  [[ -f $work/demo/netmail/1.MSG ]] || fail "the demo run stored no report"
  echo "ok: $kestrane checked the installed demo"
}

# check_manual_pages MAN_DIR: man finds both pages and renders them without a warning.
check_manual_pages() {
  local man_dir=$1 warnings
  expect_file "$man_dir/man1/kestrane.1"
  expect_file "$man_dir/man5/kestrane.cfg.5"
  command -v man >/dev/null || { echo "note: man is not installed, pages not rendered"; return; }
  warnings=$(MANPATH=$man_dir MANWIDTH=80 man --warnings 1 kestrane 2>&1 >/dev/null) ||
    fail "man 1 kestrane failed: $warnings"
  warnings+=$(MANPATH=$man_dir MANWIDTH=80 man --warnings 5 kestrane.cfg 2>&1 >/dev/null) ||
    fail "man 5 kestrane.cfg failed: $warnings"
  [[ -z $warnings ]] || fail "man warned: $warnings"
  echo "ok: man renders kestrane(1) and kestrane.cfg(5) from $man_dir"
}

install_into_prefix() {
  local prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  [[ -x $prefix/bin/kestrane ]] || fail "no executable $prefix/bin/kestrane"
  expect_file "$prefix/share/doc/kestrane/README.md"
  run_demo "$prefix/bin/kestrane" "$prefix/share/doc/kestrane"
  check_manual_pages "$prefix/share/man"
  # The installed demo script runs the installed program.
  local shown
  shown=$(PATH=$prefix/bin:$PATH TMPDIR=$work bash "$prefix/share/doc/kestrane/examples/run-demo.sh") ||
    fail "the installed run-demo.sh failed: $shown"
  grep -qF "Moving bad File: 4D2E0001.PKT" <<<"$shown" || fail "run-demo.sh showed: $shown"
  echo "ok: the installed run-demo.sh runs the installed kestrane"
}

install_debian_package() {
  [[ $(id -u) -eq 0 ]] || skip "installing a package needs root"
  for tool in dpkg dpkg-deb cpack; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  # Build folders of their own may run this test at the same time; the machine has one /usr.
  if command -v flock >/dev/null; then
    exec 8>>"${TMPDIR:-/tmp}/kestrane-package-test.lock"
    flock -w 600 8 || skip "another package test holds the machine's kestrane package"
  fi
  if dpkg-query -W -f='${Status}' kestrane 2>/dev/null | grep -q 'ok installed'; then
    skip "a kestrane package is installed on this machine already; it is left alone"
  fi

  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  local deb
  deb=$(find "$work/package" -maxdepth 1 -name 'kestrane_2.00_*.deb' | head -n 1)
  [[ -n $deb ]] || fail "cpack made no kestrane_2.00_<arch>.deb: $(ls "$work/package")"

  [[ $(dpkg-deb -f "$deb" Package) == kestrane ]] || fail "wrong package name"
  [[ $(dpkg-deb -f "$deb" Version) == 2.00 ]] || fail "wrong version $(dpkg-deb -f "$deb" Version)"
  [[ -n $(dpkg-deb -f "$deb" Description) ]] || fail "no description"
  [[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no maintainer"
  # Only the C and C++ run-time libraries (and the sanitizers' run-time in a sanitizer build).
  local depends name
  depends=$(dpkg-deb -f "$deb" Depends)
  for name in $(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/ //g'); do
    case $name in
      libc6 | libstdc++6 | libgcc-s1 | libasan[0-9]* | libubsan[0-9]*) ;;
      *) fail "the package depends on $name: $depends" ;;
    esac
  done
  echo "ok: $(basename "$deb"), Depends: $depends"

  installed_package=1
  dpkg --path-include='/usr/share/man/*' --path-include='/usr/share/doc/kestrane/*' \
    -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i failed: $(cat "$work/dpkg.log")"
  [[ -x /usr/bin/kestrane ]] || fail "no /usr/bin/kestrane after dpkg -i"
  run_demo /usr/bin/kestrane /usr/share/doc/kestrane
  check_manual_pages /usr/share/man

  dpkg -r kestrane >"$work/dpkg.log" 2>&1 || fail "dpkg -r failed: $(cat "$work/dpkg.log")"
  installed_package=0
  [[ ! -e /usr/bin/kestrane ]] || fail "/usr/bin/kestrane is still there after dpkg -r"
  echo "ok: dpkg -r kestrane removed it"
}

case $mode in
  prefix) install_into_prefix ;;
  package) install_debian_package ;;
  *) fail "unknown mode $mode" ;;
esac
