#!/usr/bin/env bash
# Runs the real program under Xvfb in the page's self-check mode (webcheck=1) and checks the
# launch log for the page's notes: boot, rendered, the error notes the check provokes, and the
# check's own passing note.
# Usage: selfcheck.sh <brenk-desktop> <identifier> <artifact folder>
set -euo pipefail
program=$1 identifier=$2 artifacts=$3
mkdir -p "$artifacts"

if [ -z "${BRENK_E2E_IN_XVFB:-}" ]; then
  export BRENK_E2E_IN_XVFB=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$artifacts/home"
rm -rf "$HOME" && mkdir -p "$HOME"
unset XDG_DATA_HOME
log="$HOME/.local/share/$identifier/web/log.jsonl"
BRENK_START_PATH="/?webcheck=1" "$program" >"$artifacts/selfcheck.out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do
  [ -f "$log" ] && grep -q '"ev":"page_check"' "$log" && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(tail -5 "$artifacts/selfcheck.out")"
  sleep 0.1
done
sleep 0.3
import -window root "$artifacts/selfcheck.png" || true

grep -q '"ev":"page_check"' "$log" || fail "no page_check within 30 s: $(cat "$log")"
grep -q '"d":{"detail":"ok: boot, rendered, error_notes, text_size"},"ev":"page_check"' "$log" ||
  fail "the self-check failed: $(grep page_check "$log")"
grep -Eq '"d":\{"detail":"[0-9a-f]{1,9}"\},"ev":"page_boot"' "$log" || fail "boot note: $(grep page_boot "$log")"
grep -q '"d":{"detail":null},"ev":"page_rendered"' "$log" || fail "no rendered note"
grep -q '"detail":"rejection /: self-check probe rejection"},"ev":"page_error"' "$log" || fail "no rejection note"
grep -q '"detail":"error /: self-check probe error' "$log" || fail "no error note"
errors=$(grep -c '"ev":"page_error"' "$log")
[ "$errors" = 2 ] || fail "expected two error notes, found $errors"
echo "self-check ok; screenshot: $artifacts/selfcheck.png"
