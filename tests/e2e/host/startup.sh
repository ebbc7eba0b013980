#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh home, waits for the page to render, checks the
# launch log, saves a screenshot, then does the same for a deep link.
# Usage: startup.sh <brenk-desktop> <identifier> <artifact folder>
set -euo pipefail
program=$1 identifier=$2 artifacts=$3
mkdir -p "$artifacts"

if [ -z "${BRENK_E2E_IN_XVFB:-}" ]; then
  export BRENK_E2E_IN_XVFB=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

# start <name> [start path]: runs the program until its page reports "rendered".
start() {
  local name=$1 path=${2:-}
  export HOME="$artifacts/$name-home"
  rm -rf "$HOME" && mkdir -p "$HOME"
  unset XDG_DATA_HOME
  log="$HOME/.local/share/$identifier/web/log.jsonl"
  BRENK_START_PATH=$path "$program" >"$artifacts/$name.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    if [ -f "$log" ] && grep -q '"ev":"page_rendered"' "$log"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "$name: the program ended early: $(tail -5 "$artifacts/$name.out")"
    sleep 0.1
  done
  kill "$pid"
  fail "$name: no page_rendered within 30 s"
}

stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

start first
sleep 0.5  # let the window paint
import -window root "$artifacts/startup.png"
stop
launches=$(grep -c '"ev":"launch"' "$log")
[ "$launches" = 1 ] || fail "expected one launch line, found $launches"
grep -q '"d":{"pick":null,"shell":"1.2.0","trial":false},"ev":"launch"' "$log" || fail "launch detail: $(head -1 "$log")"
grep -q '"ev":"page_boot"' "$log" || fail "no page_boot"
grep -q '"ev":"page_ipc_fallback"' "$log" && fail "the page fell back to the script-message bridge"
echo "start-up ok; screenshot: $artifacts/startup.png"

start deep-link /tourbook
sleep 0.5
import -window root "$artifacts/deep-link.png"
stop
echo "deep link ok; screenshot: $artifacts/deep-link.png"
