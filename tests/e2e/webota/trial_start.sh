#!/usr/bin/env bash
# Web bundle trials in the real program under Xvfb: a bundle staged before start goes on trial
# and its page confirms it; a bundle staged while the program runs is applied by the menu's
# Reload (a real Ctrl+R) and confirmed the same way.
# Usage: trial_start.sh <brenk-desktop> <identifier> <artifact folder> <web folder>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/trial_lib.sh"

# Staged before start: on trial at launch, confirmed by its page (whose boot note names the
# bundle's commit).
prepare_home staged
id=$(python3 "$here/stage_bundle.py" "$web" "$root" $((built_at + 1000)) e2estaged1)
printf '{"trial":"%s"}' "$id" >"$root/state.json"
start_program staged ready
grep -q "\"d\":{\"pick\":\"$id\",\"shell\":\"1.2.0\",\"trial\":true},\"ev\":\"launch\"" "$log" ||
  fail "launch line: $(head -1 "$log")"
grep -q '"d":{"detail":"e2estaged"},"ev":"page_boot"' "$log" || fail "the page did not come from the bundle: $(cat "$log")"
grep -q "{\"active\":\"$id\",\"d\":{\"trial\":true},\"ev\":\"ready\",\"gen\":0," "$log" || fail "ready line: $(cat "$log")"
wait_for_state "\"current\": \"$id\""
stop_program
state_is "\"current\": \"$id\"" "\"trial\": null" "\"trial_launched\": false"
echo "staged bundle confirmed at start"

# Staged while the program runs: Reload applies it and the page from it confirms.
prepare_home reload
start_program reload page_rendered
id=$(python3 "$here/stage_bundle.py" "$web" "$root" $((built_at + 2000)) e2ereload1)
printf '{"trial":"%s"}' "$id" >"$root/state.json"
press_keys ctrl+r
wait_for_log "{\"active\":\"$id\",\"d\":{\"trial\":true},\"ev\":\"ready\",\"gen\":1,"
wait_for_state "\"current\": \"$id\""
grep -q "\"d\":{\"set\":\"$id\"},\"ev\":\"apply\"" "$log" || fail "no apply line: $(cat "$log")"
grep -q '"d":{"detail":"e2ereload"},"ev":"page_boot"' "$log" || fail "the page did not come from the bundle: $(cat "$log")"
stop_program
state_is "\"current\": \"$id\"" "\"trial\": null"
echo "waiting bundle applied by Reload and confirmed"
