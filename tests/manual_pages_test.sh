#!/usr/bin/env bash
# The manual pages render without a warning: groff with every warning on, and man itself.
#   bash manual_pages_test.sh DOCS_DIR
set -euo pipefail
docs=$1
if ! command -v groff >/dev/null; then
  echo "SKIPPED: groff is not installed (apt-get install groff-base)"
  exit 77
fi
failed=0
for page in "$docs/kestrane.1" "$docs/kestrane.cfg.5"; do
  warnings=$(groff -man -ww -z "$page" 2>&1 || echo "groff failed on $page")
  if command -v man >/dev/null; then
    warnings+=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed on $page")
  fi
  if [[ -n $warnings ]]; then
    echo "FAILED: $page"
    echo "$warnings"
    failed=1
  else
    echo "ok: $page"
  fi
done
exit "$failed"
