#!/usr/bin/env bash
# Installs what building Kestrane and its tests needs, from Debian's packages, when any of it
# is missing: the compiler and CMake, GoogleTest, CLI11 (the options), nlohmann-json (the
# --json document), SQLite and OpenSSL's libcrypto (the quarantine register and its SHA-256),
# libarchive (the packets inside the bundles whose claims are read).
#
#   bash scripts/install-build-deps.sh [EXTRA-PACKAGE...]
#
# As root it runs apt-get itself, otherwise through sudo when that is there; without either
# it names the packages to install and fails. Nothing happens when all are installed.
set -euo pipefail

packages=(g++ cmake libgtest-dev libcli11-dev nlohmann-json3-dev libsqlite3-dev libssl-dev
          libarchive-dev "$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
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
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "== installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# A registry that cannot be reached is no reason to stop when the package lists are here.
"${as_root[@]}" apt-get update -qq || echo "== apt-get update failed; using the lists at hand" >&2
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
