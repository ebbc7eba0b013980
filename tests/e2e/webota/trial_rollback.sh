#!/usr/bin/env bash
# A bundle whose page never confirms, on trial in the real program under Xvfb with every second
# counting: after 90 seconds the watchdog marks it bad and the page reloads from the built-in
# files, whose page then confirms the new generation. Takes over 90 seconds.
# Usage: trial_rollback.sh <brenk-desktop> <identifier> <artifact folder> <web folder>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/trial_lib.sh"
quiet="$artifacts/quiet.js"
echo 'window.__BRENK_IPC__.invoke("web_note", { ev: "quiet_page" });' >"$quiet"

prepare_home rollback
id=$(python3 "$here/stage_bundle.py" "$web" "$root" $((built_at + 1000)) e2equiet1 "app.js=$quiet")
printf '{"trial":"%s"}' "$id" >"$root/state.json"
export BRENK_TRIAL_ANY_WINDOW=1
# Counted from before the launch: the watchdog's ticks start with the program, not the page.
start=$(date +%s)
start_program rollback page_quiet_page
wait_for_log '"d":{"front_s":90},"ev":"watchdog_bad"' 150
took=$(($(date +%s) - start))
[ "$took" -ge 89 ] || fail "rolled back after $took s"
# The reloaded page is the built-in one, and it confirms generation 1 with no trial running.
wait_for_log '{"active":null,"d":{"trial":false},"ev":"ready","gen":1,'
stop_program
state_is '"trial": null' "\"$id\"" ": no start signal within 90s in front"
echo "never-confirming bundle rolled back after $took s"
