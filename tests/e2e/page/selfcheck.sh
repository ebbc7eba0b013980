#!/usr/bin/env bash
# Runs the real program under Xvfb in the page's self-check mode (webcheck=1) and checks the
# launch log for the page's notes: boot, rendered, the error notes the check provokes, and the
# check's own passing note.
# Usage: selfcheck.sh <brenk-desktop> <identifier> <artifact folder>
set -euo pipefail
program=$1 identifier=$2 artifacts=$3
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
run_in_xvfb "$@"

start_program selfcheck page_check "/?webcheck=1"
screenshot "$artifacts/selfcheck.png" || true

grep -q '"d":{"detail":"ok: boot, rendered, error_notes, text_size"},"ev":"page_check"' "$log" ||
  fail "the self-check failed: $(grep page_check "$log")"
grep -Eq '"d":\{"detail":"[0-9a-f]{1,9}"\},"ev":"page_boot"' "$log" || fail "boot note: $(grep page_boot "$log")"
grep -q '"d":{"detail":null},"ev":"page_rendered"' "$log" || fail "no rendered note"
grep -q '"detail":"rejection /: self-check probe rejection"},"ev":"page_error"' "$log" || fail "no rejection note"
grep -q '"detail":"error /: self-check probe error' "$log" || fail "no error note"
errors=$(grep -c '"ev":"page_error"' "$log")
[ "$errors" = 2 ] || fail "expected two error notes, found $errors"
echo "self-check ok; screenshot: $artifacts/selfcheck.png"
