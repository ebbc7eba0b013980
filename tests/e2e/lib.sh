# Shared pieces of the scripts that run the real program under Xvfb. Source it from a script run
# with bash, after `set -euo pipefail`.

# run_in_xvfb "$@": re-runs the calling script once under Xvfb, with no session bus so nothing
# waits for one.
run_in_xvfb() {
  if [ -z "${BRENK_IN_XVFB:-}" ]; then
    export BRENK_IN_XVFB=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
    # Where to start looking for a free display: the test's own number from the build, else a
    # random one, so that scripts started together do not pick the same display. The server
    # does not reset when its last client leaves: a program started meanwhile could not open it.
    exec xvfb-run -a -n "${BRENK_E2E_DISPLAY:-$((500 + RANDOM % 400))}" \
      -s "${BRENK_E2E_SCREEN:--screen 0 1600x1000x24 -noreset}" bash "$0" "$@"
  fi
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# prepare_home <name>: a fresh home in "$artifacts/<name>-home". Sets HOME, `root` (the web-bundle
# root) and `log` (the launch log).
prepare_home() {
  export HOME="$artifacts/$1-home"
  rm -rf "$HOME" && mkdir -p "$HOME"
  unset XDG_DATA_HOME
  root="$HOME/.local/share/$identifier/web"
  log="$root/log.jsonl"
  mkdir -p "$root"
}

# start_program <name> <event> [start path]: starts "$program" in the home of that name (a fresh
# one unless prepare_home made it just before) and waits until its launch log holds <event>. Sets
# `pid`; the output goes to "$artifacts/<name>.out". Expects `program`, `identifier` and
# `artifacts` to be set.
start_program() {
  local name=$1 event=$2 path=${3:-} out="$artifacts/$1.out"
  [ "${HOME:-}" = "$artifacts/$name-home" ] || prepare_home "$name"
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

# wait_for_log <text> [seconds]: waits until the launch log holds the text (default 30 s).
wait_for_log() {
  local text=$1 seconds=${2:-30}
  for _ in $(seq 1 $((seconds * 10))); do
    if [ -f "$log" ] && grep -qF "$text" "$log"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
  done
  fail "no $text within $seconds s: $(cat "$log" 2>/dev/null)"
}

# state_is <text>...: "state.json" holds every text.
state_is() {
  for text in "$@"; do
    grep -qF "$text" "$root/state.json" || fail "state.json lacks $text: $(cat "$root/state.json")"
  done
}

# wait_for_state <text>...: waits until "state.json" holds every text (30 s). The "ready" line is
# logged before the confirmation's state is saved, so a test that stops the program after it
# waits for the state first.
wait_for_state() {
  for _ in $(seq 1 300); do
    local missing=""
    for text in "$@"; do grep -qF "$text" "$root/state.json" 2>/dev/null || missing=1; done
    [ -z "$missing" ] && return 0
    sleep 0.1
  done
  state_is "$@"
}

# press_keys <keys>: a real key press to the program's window.
press_keys() {
  local window
  window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  xdotool windowfocus --sync "$window" key --clearmodifiers "$1"
}

stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# program_pids: the pids of the running "$program"s whose HOME is this home, one a line.
program_pids() {
  local p
  for p in $(pgrep -x "$(basename "$program" | cut -c1-15)" || true); do
    # A defunct process has no environment left to read.
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "HOME=$HOME" && echo "$p"
  done
  return 0
}

# ended <pid>: the process is gone or defunct.
ended() {
  local stat
  stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $stat == Z* ]]
}

# end_process <pid>: ends a process this script may not be the parent of, and waits until it has.
end_process() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 300); do
    ended "$1" && break
    sleep 0.1
  done
  wait "$1" 2>/dev/null || true
}

# session_bus <bus|no-bus>: starts a session bus of the script's own (its daemon's pid in
# `bus_pid`) or points the programs at a missing one.
session_bus() {
  if [ "$1" = bus ]; then
    local started
    started=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=${started%%$'\n'*}
    bus_pid=${started##*$'\n'}
  else
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
  fi
}

# end_session_bus: ends the bus session_bus started, if any.
end_session_bus() {
  [ -z "${bus_pid:-}" ] || kill "$bus_pid" 2>/dev/null || true
  bus_pid=""
}

# screenshot <file>: the whole screen, once the window has had time to paint.
screenshot() {
  sleep 0.5
  import -window root "$1"
}
