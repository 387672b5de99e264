#!/usr/bin/env bash
# Installs what building Kestrane and its tests needs, from Debian's packages, when any of it
# is missing: the compiler and CMake, GoogleTest, CLI11 (the options), nlohmann-json (the
# --json document), SQLite and OpenSSL's libcrypto (the quarantine register and its SHA-256),
# libarchive (the packets inside the bundles whose claims are read), zlib (a rotated log
# that was compressed with gzip).
#
#   bash scripts/install-build-deps.sh [--arm64] [EXTRA-PACKAGE...]
#
# --arm64 installs what a cross build for arm64 (cmake/aarch64-linux-gnu.cmake) needs instead:
# each library of the list (its -dev package, extra ones too) for arm64 from Debian's
# multiarch, Debian's cross compiler, and qemu-user to run the tests. It adds arm64 to dpkg's
# architectures first.
#
# As root it runs apt-get itself, otherwise through sudo when that is there; without either
# it names the packages to install and fails. Nothing happens when all are installed.
set -euo pipefail

arm64=false
if [[ ${1-} == --arm64 ]]; then
  arm64=true
  shift
fi
packages=(g++ cmake libgtest-dev libcli11-dev nlohmann-json3-dev libsqlite3-dev libssl-dev
          libarchive-dev zlib1g-dev "$@")

if $arm64; then
  # The tools (g++, cmake) stay the host's; the libraries are linked into the arm64 program.
  # qemu-user runs the arm64 tests with Debian's arm64 C library (libc6:arm64, which the
  # libraries bring) and so with its C++ library too, not with the cross compiler's copies.
  cross=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64)
  for package in "${packages[@]}"; do
    if [[ $package == *-dev ]]; then
      cross+=("$package:arm64")
    else
      cross+=("$package")
    fi
  done
  packages=("${cross[@]}")
fi

# A header-only library (CLI11, nlohmann-json) is one package for all architectures: dpkg
# knows it without ":arm64", and apt takes NAME:arm64 for it.
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed' && return
  [[ $1 == *:* ]] &&
    dpkg-query -W -f='${Architecture} ${Status}' "${1%:*}" 2>/dev/null |
    grep -q '^all install ok installed'
}

missing=()
for package in "${packages[@]}"; do
  if ! installed "$package"; then
    missing+=("$package")
  fi
done
((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "Kestrane needs these Debian packages: ${missing[*]}" >&2
  if $arm64; then
    echo "Let dpkg install arm64 packages first: dpkg --add-architecture arm64" >&2
  fi
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "== installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if $arm64 && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${as_root[@]}" dpkg --add-architecture arm64
fi
# Another apt-get on the machine holds dpkg's lock for a while: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=600)
# A registry that cannot be reached is no reason to stop when the package lists are here
# (a package they do not have fails the install below, naming it).
"${as_root[@]}" "${apt[@]}" update -qq || echo "== apt-get update failed; using the lists at hand" >&2
"${as_root[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
