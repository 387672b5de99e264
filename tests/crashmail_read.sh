#!/usr/bin/env bash
# Has crashmail, Debian's FidoNet tosser, read the stored messages (N.MSG) of a folder, and
# prints what it read of each, for tests/peer_test.cc:
#   == 1.MSG
#   read: from=[...] orig=[...] to=[...] dest=[...] subj=[...] date=[...]
#   | a line of the text file crashmail made of the message (its header lines, a blank line,
#   | the message text)
#   ok: crashmail read N messages
#
#   bash crashmail_read.sh DIR
#
# Exit code 0 when crashmail read every message without a complaint, 1 when it did not, 2
# when it cannot run (no DIR, no messages in it, crashmail not installed). The messages in
# DIR are never changed: crashmail reads copies.
#
# crashmail exports a message of a netmail area only when it is marked local (0x0100) and
# not sent (0x0008), it opens only lower-case names, and it keeps 1.msg as the area's
# high-water mark. So every message is copied alone into a fresh area as 2.msg with those
# two attribute bits set so, and crashmail scans that area once: its filter writes the
# header fields into its log and hands the message's text to a script of ours.
set -euo pipefail

dir=${1:-}
if [[ -z $dir || ! -d $dir ]]; then
  echo "usage: bash $0 DIR (a folder that holds stored messages N.MSG)" >&2
  exit 2
fi
if ! command -v crashmail >/dev/null; then
  echo "crashmail is not installed (apt-get install crashmail)" >&2
  exit 2
fi
mapfile -t messages < <(find "$dir" -maxdepth 1 -type f -iregex '.*/[0-9]+\.msg' -printf '%f\n' |
  sort -n)
if ((${#messages[@]} == 0)); then
  echo "no stored messages N.MSG in $dir" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-crashmail.XXXXXX")
trap 'rm -rf "$work"' EXIT

# copy_for_export MESSAGE COPY: MESSAGE's bytes with the local bit set and the sent bit clear
# in the little-endian attribute word at offset 186 of the 190-byte header.
copy_for_export() {
  local low high attribute
  cp "$1" "$2"
  read -r low high < <(od -An -tu1 -j186 -N2 "$2")
  [[ -n ${high:-} ]] || return 1
  attribute=$(((low | high << 8 | 0x0100) & ~0x0008))
  printf '%b' "$(printf '\\0%03o\\0%03o' $((attribute & 0xFF)) $((attribute >> 8)))" |
    dd of="$2" bs=1 seek=186 conv=notrunc status=none
}

# read_message NAME: one scan of a fresh area holding NAME alone; prints its block.
read_message() {
  local name=$1 run=$work/${1%.*}
  mkdir -p "$run"/{area,imported,in,out,tmp,packets}
  if ! copy_for_export "$dir/$name" "$run/area/2.msg"; then
    echo "== $name"
    echo "$name is shorter than a message header"
    return 1
  fi
  # The filter's command keeps the text file and lets crashmail go on (exit code 10).
  cat >"$run/keep-text.sh" <<EOF
#!/bin/sh
cp "\$1" "$run/text"
exit 10
EOF
  chmod +x "$run/keep-text.sh"
  # NOROUTE files every exported message into the first netmail area instead of routing
  # it; both areas have an address that no message of ours is sent to or from.
  cat >"$run/crashmail.prefs" <<EOF
SYSOP "Peer Test"
LOGFILE "$run/crashmail.log"
LOGLEVEL 6
DEFAULTZONE 2
INBOUND "$run/in"
OUTBOUND "$run/out"
TEMPDIR "$run/tmp"
CREATEPKTDIR "$run/tmp"
PACKETDIR "$run/packets"
STATSFILE "$run/crashmail.stats"
DUPEFILE "$run/crashmail.dupes" 200
DUPEMODE IGNORE
IMPORTEMPTYNETMAIL
NOROUTE
AKA 2:65535/65535
DOMAIN "fidonet"
FILTER SOURCE=EXPORTED
WRITELOG "READ from=[%f] orig=[%o] to=[%t] dest=[%d] subj=[%s] date=[%x]"
EXECUTE "$run/keep-text.sh %r"
NETMAIL "IMPORTED" 2:65535/65535 MSG "$run/imported"
NETMAIL "STORED" 2:65535/65535 MSG "$run/area"
EOF
  local status=0 fields
  (cd "$run" && crashmail SETTINGS "$run/crashmail.prefs" SCAN) >"$run/console" 2>&1 ||
    status=$?
  echo "== $name"
  fields=$(grep -o 'READ from=.*' "$run/crashmail.log" || true)
  if ((status != 0)); then
    echo "crashmail ended with exit code $status: $(cat "$run/console")"
    return 1
  fi
  # crashmail begins the log lines of its errors and warnings with "!", "?" or "%".
  if grep -E '^[!?%] ' "$run/crashmail.log"; then
    return 1
  fi
  if [[ -z $fields || ! -f $run/text ]]; then
    echo "crashmail did not export the message: $(cat "$run/crashmail.log")"
    return 1
  fi
  echo "${fields/#READ /read: }"
  sed 's/^/| /' "$run/text"
}

failed=0
for name in "${messages[@]}"; do
  read_message "$name" || failed=1
done
if ((failed)); then
  echo "FAILED: crashmail did not read every message in $dir"
  exit 1
fi
echo "ok: crashmail read ${#messages[@]} messages"
