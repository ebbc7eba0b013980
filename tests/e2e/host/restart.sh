#!/usr/bin/env bash
# The real program restarted twice by its page (plugin:process|restart), without a session bus
# and with one, its file replaced before the second as by a program update: each restart brings
# the program (the replaced file) and its page back, and afterwards it has no defunct child and
# no more descriptors than the first start had. Then, again with and without the bus, restarted
# while the page's print dialog is open: the old copy saves its window state and ends though the
# dialog's own loop still runs, and the new copy waits for it, then runs with that state.
# Usage: restart.sh <brenk-desktop> <identifier> <artifact folder> <web folder>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../webota/trial_lib.sh"

# A copy of the program that the second restart finds replaced, as a program update leaves it.
built=$program
program="$artifacts/bin/$(basename "$built")"
mkdir -p "$(dirname "$program")"
cp "$built" "$program"

# The page notes that it is up; F9 asks for the restart. F8 opens the print dialog, which holds
# the keyboard: the window's resize, made by this script once the dialog shows, then asks for it.
page="$artifacts/restart.js"
cat >"$page" <<'JS'
const ipc = window.__BRENK_IPC__;
let printing = false;
addEventListener("keydown", (e) => {
  if (e.key === "F9") ipc.invoke("plugin:process|restart");
  if (e.key === "F8") { printing = true; ipc.invoke("print_page"); }
});
addEventListener("resize", () => { if (printing) ipc.invoke("plugin:process|restart"); });
ipc.invoke("web_note", { ev: "restart_armed" });
JS

bus_pid=""
cleanup() {
  [ -z "${pid:-}" ] || end_process "$pid"
  end_session_bus
}
trap cleanup EXIT

count() { grep -c "$1" "$log" || true; }
# Open descriptors, leaving out the web view's passing shared-memory ones and the files its memory
# monitor opens some seconds after start and keeps (/proc/meminfo, the cgroup's memory files).
descriptors() {
  find "/proc/$1/fd" -mindepth 1 -printf '%l\n' |
    grep -vEc '^/memfd:|^/proc/(meminfo|zoneinfo|[0-9]+/cgroup)$|^/sys/fs/cgroup/' || true
}

# start_staged <name> <bus|no-bus>: the program in a fresh home whose staged page is the one above,
# once that page is up. Sets `id` (the bundle) and `pid`.
start_staged() {
  prepare_home "$1"
  id=$(python3 "$here/stage_bundle.py" "$web" "$root" $((built_at + 1000)) e2erestart "app.js=$page")
  printf '{"current":"%s"}' "$id" >"$root/state.json"
  session_bus "$2"
  export NO_AT_BRIDGE=1
  start_program "$1" page_restart_armed
  trap cleanup EXIT
}

# page_back <count> <what>: waits until the page has come up <count> times in all (60 s).
page_back() {
  for _ in $(seq 1 600); do
    [ "$(count '"ev":"page_restart_armed"')" -ge "$1" ] && break
    sleep 0.1
  done
  [ "$(count '"ev":"page_restart_armed"')" = "$1" ] || fail "$2: the page did not come back: $(cat "$log")"
}

restarts() {
  local name="restart-$1" first old running
  start_staged "$name" "$1"
  first=$(descriptors "$pid")
  ls -l "/proc/$pid/fd" >"$artifacts/$name-first-fds.txt"
  for round in 1 2; do
    old=$pid
    if [ "$round" = 2 ]; then
      cp "$built" "$program.new"
      mv -f "$program.new" "$program"
    fi
    press_keys F9
    page_back $((round + 1)) "$name, restart $round"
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

# print_dialog <pid>: the print dialog's window of that process, once it shows (none after 30 s).
print_dialog() {
  local window
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --pid "$1" --name '^Print$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && echo "$window" && return 0
    sleep 0.1
  done
}

restart_printing() {
  local name="printing-$1" old window running size
  start_staged "$name" "$1"
  old=$pid
  window=$(xdotool search --sync --onlyvisible --pid "$old" | head -1)
  press_keys F8
  [ -n "$(print_dialog "$old")" ] || fail "$name: no print dialog: $(cat "$artifacts/$name.out")"
  screenshot "$artifacts/$name-dialog.png"
  xdotool windowsize --sync "$window" 900 640
  page_back 2 "$name"
  ended "$old" && wait "$old" 2>/dev/null || true
  ended "$old" || fail "$name: the old copy still runs"
  running=$(program_pids)
  [ "$(echo "$running" | wc -w)" = 1 ] || fail "$name: running after the restart: $running"
  pid=$running
  ! grep -q "another copy of BRENK" "$artifacts/$name.out" ||
    fail "$name: a copy gave up: $(cat "$artifacts/$name.out")"
  # The old copy's window state, saved as it ended, sized the new copy's window.
  size=$(xdotool getwindowgeometry "$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)" |
    sed -n 's/^ *Geometry: //p')
  [ "$size" = 900x640 ] || fail "$name: the new window is $size, not 900x640"
  state_is "\"current\": \"$id\"" '"bad": []'
  echo "$name: restarted with the print dialog open; the new copy's window is $size"
  end_process "$pid"
  pid=""
  end_session_bus
}

restarts no-bus
restarts bus
restart_printing no-bus
restart_printing bus
rm -rf "$(dirname "$program")"
