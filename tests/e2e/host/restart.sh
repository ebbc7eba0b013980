#!/usr/bin/env bash
# The real program restarted twice by its page (plugin:process|restart), without a session bus
# and with one, its file replaced before the second as by a program update: each restart brings
# the program (the replaced file) and its page back, and afterwards it has no defunct child and
# no more descriptors than the first start had.
# Usage: restart.sh <brenk-desktop> <identifier> <artifact folder> <web folder>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../webota/trial_lib.sh"

# A copy of the program that the second restart finds replaced, as a program update leaves it.
built=$program
program="$artifacts/bin/$(basename "$built")"
mkdir -p "$(dirname "$program")"
cp "$built" "$program"

# The page notes that it is up; F9 asks for the restart.
page="$artifacts/restart.js"
cat >"$page" <<'JS'
const ipc = window.__BRENK_IPC__;
addEventListener("keydown", (e) => { if (e.key === "F9") ipc.invoke("plugin:process|restart"); });
ipc.invoke("web_note", { ev: "restart_armed" });
JS

bus_pid=""
cleanup() {
  [ -z "${pid:-}" ] || end_process "$pid"
  end_session_bus
}
trap cleanup EXIT

count() { grep -c "$1" "$log" || true; }
# Open descriptors, leaving out the web view's passing shared-memory ones.
descriptors() { find "/proc/$1/fd" -mindepth 1 -printf '%l\n' | grep -vc '^/memfd:' || true; }

restarts() {
  local bus=$1 name="restart-$1" id first old running
  prepare_home "$name"
  id=$(python3 "$here/stage_bundle.py" "$web" "$root" $((built_at + 1000)) e2erestart "app.js=$page")
  printf '{"current":"%s"}' "$id" >"$root/state.json"
  session_bus "$bus"
  export NO_AT_BRIDGE=1
  start_program "$name" page_restart_armed
  trap cleanup EXIT
  first=$(descriptors "$pid")
  ls -l "/proc/$pid/fd" >"$artifacts/$name-first-fds.txt"
  for round in 1 2; do
    old=$pid
    if [ "$round" = 2 ]; then
      cp "$built" "$program.new"
      mv -f "$program.new" "$program"
    fi
    press_keys F9
    for _ in $(seq 1 600); do
      [ "$(count '"ev":"page_restart_armed"')" -gt "$round" ] && break
      sleep 0.1
    done
    [ "$(count '"ev":"page_restart_armed"')" = $((round + 1)) ] ||
      fail "$name: the page did not come back after restart $round: $(cat "$log")"
    [ "$(count '"ev":"launch"')" = $((round + 1)) ] || fail "$name: launches: $(cat "$log")"
    # The first start is this script's child; reaped, it is no longer listed.
    ended "$old" && wait "$old" 2>/dev/null || true
    running=$(program_pids)
    [ "$(echo "$running" | wc -w)" = 1 ] || fail "$name: after restart $round running: $running"
    pid=$running
  done
  [ "$(readlink "/proc/$pid/exe")" = "$program" ] ||
    fail "$name: the restart did not start the replaced file: $(readlink "/proc/$pid/exe")"
  local now zombies
  # Passing ones may still be open: a count at or below the first start's settles it.
  for _ in $(seq 1 100); do
    now=$(descriptors "$pid")
    [ "$now" -le "$first" ] && break
    sleep 0.1
  done
  zombies=$(ps -o pid=,stat=,args= --ppid "$pid" | awk '$2 ~ /^Z/' || true)
  [ -z "$zombies" ] || fail "$name: defunct children: $zombies"
  echo "$name: $first descriptors at the first start, $now after two restarts"
  ls -l "/proc/$pid/fd" >"$artifacts/$name-fds.txt"
  [ "$now" -le "$first" ] || fail "$name: descriptors grew from $first to $now"
  state_is "\"current\": \"$id\"" '"bad": []'
  end_process "$pid"
  pid=""
  end_session_bus
}

restarts no-bus
restarts bus
rm -rf "$(dirname "$program")"
