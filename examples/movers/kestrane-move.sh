#!/bin/sh
# A small external mover for Kestrane on a POSIX host.
#
#   EXTERNMOVE KESTRANE-MOVE.SH DPN DP
#
# Kestrane finds this script on PATH and runs it directly, with no shell in between, given
# the source and the target as two separate arguments, each a whole absolute host path. A
# file name that holds blanks, ";", "|", "$( )" or backquotes therefore arrives as one
# argument and is never run as a command; "--" keeps a name that begins with "-" from being
# read as an option by mv. The target may be a file or the quarantine directory itself.
#
# A file in quarantine is evidence and is never replaced: mv -n leaves the source where it
# is when the name is taken, and the script then exits 1. Kestrane judges a mover by its
# exit code and by whether the source is gone, so it then moves the file itself, under the
# first free numbered name.
set -eu
if [ "$#" -ne 2 ]; then
  echo "kestrane-move.sh: expected a source and a target, got $# arguments" >&2
  exit 2
fi
mv -n -- "$1" "$2"
if [ -e "$1" ] || [ -L "$1" ]; then
  echo "kestrane-move.sh: $2 is taken, $1 left where it is" >&2
  exit 1
fi
