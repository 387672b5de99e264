#!/usr/bin/env bash
# Installs Kestrane and runs the installed program on the demo system.
#   bash install_test.sh prefix  BUILD_DIR SOURCE_DIR   cmake --install into a temporary prefix
#   bash install_test.sh package BUILD_DIR SOURCE_DIR   make the .deb, dpkg -i it, dpkg -r it
#   bash install_test.sh lintian BUILD_DIR SOURCE_DIR   make the .deb and have lintian check it
# Both package modes make the .deb with the README's package command, in a fresh build folder
# that is configured and not yet built, as a new clone's is. The package mode installs into
# the machine's /usr: it needs root and dpkg, and it is skipped (exit code 77) without them,
# or when a kestrane package is installed already. The lintian mode is skipped without
# lintian.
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
  for line in "Kestrane v2.00" "Checking inbound......" "Moving bad File: 00FA0002.TU0" \
      "Unlisted file not moved...   (GAMES.ZIP)"; do
    grep -qF -- "$line"$'\r' <<<"$output" || fail "the demo run did not print \"$line\": $output"
  done
  [[ -f $work/demo/bad/00FA0002.TU0 ]] || fail "the demo run left 00FA0002.TU0 in the inbound"
  [[ -f $work/demo/netmail/1.MSG ]] || fail "the demo run stored no report"
  echo "ok: $kestrane checked the installed demo"
}

# check_manual_pages MAN_DIR [SUFFIX]: man finds both pages (their files ending in SUFFIX,
# ".gz" for compressed pages) and renders them without a warning.
check_manual_pages() {
  local man_dir=$1 suffix=${2:-} warnings
  expect_file "$man_dir/man1/kestrane.1$suffix"
  expect_file "$man_dir/man5/kestrane.cfg.5$suffix"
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
  expect_file "$prefix/share/doc/kestrane/copyright"
  expect_file "$prefix/share/doc/kestrane/changelog"
  run_demo "$prefix/bin/kestrane" "$prefix/share/doc/kestrane"
  check_manual_pages "$prefix/share/man"
  # The installed demo script runs the installed program.
  local shown
  shown=$(PATH=$prefix/bin:$PATH TMPDIR=$work bash "$prefix/share/doc/kestrane/examples/run-demo.sh") ||
    fail "the installed run-demo.sh failed: $shown"
  grep -qF "Moving bad File: 4D2E0001.PKT" <<<"$shown" || fail "run-demo.sh showed: $shown"
  echo "ok: the installed run-demo.sh runs the installed kestrane"
}

# make_package: runs the README's package command (up to its "sudo dpkg -i") in $work, whose
# build/ is configured and not yet built, and sets deb to the package it made.
deb=
make_package() {
  local command
  command=$(grep -E '^cmake --build build .*&& cpack -G DEB ' "$source_dir/README.md" | head -n 1)
  [[ -n $command ]] ||
    fail "the README shows no package command (cmake --build build ... && cpack -G DEB ...)"
  command=${command%% && sudo *}
  cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF \
    >"$work/configure.log" 2>&1 || fail "cmake failed: $(cat "$work/configure.log")"
  (cd "$work" && bash -c "$command") >"$work/package.log" 2>&1 ||
    fail "the README's package command failed on a tree not yet built: $command
$(tail -n 40 "$work/package.log")"
  deb=$(find "$work/build/package" -maxdepth 1 -name 'kestrane_2.00_*.deb' | head -n 1)
  [[ -n $deb ]] || fail "$command made no kestrane_2.00_<arch>.deb: $(ls "$work/build/package")"
}

# check_package_files DEB: what Debian asks of a package's files, beyond lintian's own list.
check_package_files() {
  local contents path
  contents=$(dpkg-deb -c "$1")
  for path in ./usr/bin/kestrane ./usr/share/man/man1/kestrane.1.gz \
      ./usr/share/man/man5/kestrane.cfg.5.gz ./usr/share/doc/kestrane/copyright \
      ./usr/share/doc/kestrane/changelog.gz; do
    grep -qE " $path\$" <<<"$contents" || fail "the package holds no $path: $contents"
  done
}

check_with_lintian() {
  command -v lintian >/dev/null || skip "lintian is not installed (apt-get install lintian)"
  for tool in dpkg-deb cpack; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  make_package
  check_package_files "$deb"
  local output status=0 findings
  output=$(lintian "$deb" 2>&1) || status=$?
  # Errors and warnings fail the test; informational notes ("I:") are named in the README.
  findings=$(grep -E '^[EW]: ' <<<"$output" || true)
  [[ -z $findings ]] || fail "lintian reports: $findings"
  ((status == 0)) || fail "lintian ended with exit code $status: $output"
  echo "ok: lintian reports no error and no warning for $(basename "$deb")"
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

  make_package
  check_package_files "$deb"

  [[ $(dpkg-deb -f "$deb" Package) == kestrane ]] || fail "wrong package name"
  [[ $(dpkg-deb -f "$deb" Version) == 2.00 ]] || fail "wrong version $(dpkg-deb -f "$deb" Version)"
  [[ -n $(dpkg-deb -f "$deb" Description) ]] || fail "no description"
  [[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no maintainer"
  # Only the C and C++ run-time libraries, SQLite and libcrypto for the register, libarchive
  # for the bundles' claims, and zlib for the log journal's rotated logs.
  local depends name
  depends=$(dpkg-deb -f "$deb" Depends)
  for name in $(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/ //g'); do
    case $name in
      libc6 | libstdc++6 | libgcc-s1 | libsqlite3-0 | libssl3 | libarchive13 | zlib1g) ;;
      *) fail "the package depends on $name: $depends" ;;
    esac
  done
  echo "ok: $(basename "$deb"), Depends: $depends"

  installed_package=1
  dpkg --path-include='/usr/share/man/*' --path-include='/usr/share/doc/kestrane/*' \
    -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i failed: $(cat "$work/dpkg.log")"
  [[ -x /usr/bin/kestrane ]] || fail "no /usr/bin/kestrane after dpkg -i"
  run_demo /usr/bin/kestrane /usr/share/doc/kestrane
  check_manual_pages /usr/share/man .gz

  dpkg -r kestrane >"$work/dpkg.log" 2>&1 || fail "dpkg -r failed: $(cat "$work/dpkg.log")"
  installed_package=0
  [[ ! -e /usr/bin/kestrane ]] || fail "/usr/bin/kestrane is still there after dpkg -r"
  echo "ok: dpkg -r kestrane removed it"
}

case $mode in
  prefix) install_into_prefix ;;
  package) install_debian_package ;;
  lintian) check_with_lintian ;;
  *) fail "unknown mode $mode" ;;
esac
