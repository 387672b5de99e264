#!/bin/sh
# A small external mover for Kestrane on a POSIX host.
#
#   EXTERNMOVE KESTRANE-MOVE.SH DPN DP
#
# Kestrane finds this script on PATH and runs it directly, with no shell in between, given
# the source and the target as two separate arguments, each an absolute host path. A file
# name that holds blanks, ";", "|", "$( )" or backquotes therefore arrives as one argument
# and is never run as a command; "--" keeps a name that begins with "-" from being read as
# an option by mv. The target may be a file or the quarantine directory itself.
set -eu
if [ "$#" -ne 2 ]; then
  echo "kestrane-move.sh: expected a source and a target, got $# arguments" >&2
  exit 2
fi
exec mv -- "$1" "$2"
