#!/usr/bin/env bash
# Two copies of the real program on one home under Xvfb, started at once and one after the other
# (the second once the first has taken its place), with a session bus and without one, while a
# complete staged bundle waits: exactly one copy runs and confirms the bundle's trial; the other
# ends without touching the state (0 after handing over on the bus, 75 with one line on standard
# error when it finds the folder locked). With the bus, a later start also brings the running
# copy's hidden window back. Every step waits for what it checks, with deadlines that a loaded
# machine meets.
# Usage: one_copy.sh <brenk-desktop> <identifier> <artifact folder> <web folder>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../webota/trial_lib.sh"

copies=() bus_pid=""
cleanup() {
  for p in "${copies[@]}"; do end_process "$p"; done
  end_session_bus
}
trap cleanup EXIT

# two_copies <bus|no-bus> <together|after>: the second copy starts with the first, or once the
# first has logged its launch (which it does only after taking the bus name and the folder lock).
two_copies() {
  local bus=$1 order=$2 name="$1-$2" first second loser status survivor
  prepare_home "$name"
  local id
  id=$(python3 "$here/stage_bundle.py" "$web" "$root" $((built_at + 1000)) e2eonecopy)
  printf '{"trial":"%s"}' "$id" >"$root/state.json"
  session_bus "$bus"
  export BRENK_WEB_OTA_BASE=https://127.0.0.1:9/no-feed NO_AT_BRIDGE=1
  "$program" >"$artifacts/$name-first.out" 2>&1 &
  first=$!
  if [ "$order" = after ]; then
    pid=$first
    wait_for_log '"ev":"launch"' 120
  fi
  "$program" >"$artifacts/$name-second.out" 2>&1 &
  second=$!
  copies=("$first" "$second")

  for _ in $(seq 1 1200); do
    if ended "$first"; then loser=$first survivor=$second; break; fi
    if ended "$second"; then loser=$second survivor=$first; break; fi
    sleep 0.1
  done
  [ -n "${loser:-}" ] || fail "$name: both copies still run after 120 s: $(cat "$log")"
  status=0
  wait "$loser" || status=$?
  pid=$survivor
  wait_for_log "{\"active\":\"$id\",\"d\":{\"trial\":true},\"ev\":\"ready\",\"gen\":0," 120
  wait_for_state "\"current\": \"$id\""
  ended "$survivor" && fail "$name: the running copy ended"
  [ "$order" = together ] || [ "$survivor" = "$first" ] || fail "$name: the later copy took over"
  if [ "$bus" = bus ]; then
    [ "$status" = 0 ] || fail "$name: the second copy ended with $status: $(cat "$artifacts/$name-"*.out)"
  else
    [ "$status" = 75 ] || fail "$name: the second copy ended with $status"
    local said
    said=$(cat "$artifacts/$name-first.out" "$artifacts/$name-second.out" | grep "another copy of BRENK is running" || true)
    [ "$(echo "$said" | wc -l)" = 1 ] || fail "$name: expected one line saying so: $said"
  fi
  [ "$(grep -c '"ev":"launch"' "$log")" = 1 ] || fail "$name: more than one launch: $(cat "$log")"
  [ -f "$root/b/$id/.brenk-manifest.json" ] || fail "$name: the bundle folder is gone"
  if [ "$bus" = bus ]; then
    # A later start shows the running copy's window again.
    local window shown=""
    window=$(xdotool search --sync --onlyvisible --pid "$survivor" | head -1)
    xdotool windowunmap --sync "$window"
    "$program" >"$artifacts/$name-third.out" 2>&1 || fail "$name: the third start ended with $?"
    for _ in $(seq 1 1200); do
      xdotool search --onlyvisible --pid "$survivor" >/dev/null && shown=1 && break
      sleep 0.1
    done
    [ -n "$shown" ] || fail "$name: the running copy's window was not shown again"
  fi
  end_process "$survivor"
  copies=()
  state_is "\"current\": \"$id\"" '"trial": null' '"bad": []' '"last_bad_reason": null'
  end_session_bus
  echo "$name: one copy ran and confirmed its trial; the other ended with $status"
}

for bus in no-bus bus; do
  for order in together after; do two_copies "$bus" "$order"; done
done
