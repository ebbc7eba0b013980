# Shared pieces of the scripts that run the real program under Xvfb. Source it from a script run
# with bash, after `set -euo pipefail`.

# run_in_xvfb "$@": re-runs the calling script once under Xvfb, with no session bus so nothing
# waits for one.
run_in_xvfb() {
  if [ -z "${BRENK_IN_XVFB:-}" ]; then
    export BRENK_IN_XVFB=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
    exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
  fi
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# start_program <name> <event> [start path]: starts "$program" with a fresh home in
# "$artifacts/<name>-home" and waits until its launch log holds <event>. Sets HOME, `log` (the
# launch log) and `pid`; the output goes to "$artifacts/<name>.out". Expects `program`,
# `identifier` and `artifacts` to be set.
start_program() {
  local name=$1 event=$2 path=${3:-} out="$artifacts/$1.out"
  export HOME="$artifacts/$name-home"
  rm -rf "$HOME" && mkdir -p "$HOME"
  unset XDG_DATA_HOME
  log="$HOME/.local/share/$identifier/web/log.jsonl"
  # The page asks for a web bundle check at start: never the real feed from a test.
  BRENK_WEB_OTA_BASE=${BRENK_WEB_OTA_BASE:-https://127.0.0.1:9/no-feed} \
    BRENK_START_PATH=$path "$program" >"$out" 2>&1 &
  pid=$!
  trap stop_program EXIT
  for _ in $(seq 1 300); do
    if [ -f "$log" ] && grep -q "\"ev\":\"$event\"" "$log"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "$name: the program ended early: $(tail -5 "$out")"
    sleep 0.1
  done
  fail "$name: no $event within 30 s: $(cat "$log" 2>/dev/null)"
}

stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# screenshot <file>: the whole screen, once the window has had time to paint.
screenshot() {
  sleep 0.5
  import -window root "$1"
}
