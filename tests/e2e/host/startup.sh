#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh home, waits for the page to render, checks the
# launch log, saves a screenshot, then does the same for a deep link.
# Usage: startup.sh <brenk-desktop> <identifier> <artifact folder>
set -euo pipefail
program=$1 identifier=$2 artifacts=$3
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
run_in_xvfb "$@"

start_program first page_rendered
screenshot "$artifacts/startup.png"
stop_program
launches=$(grep -c '"ev":"launch"' "$log")
[ "$launches" = 1 ] || fail "expected one launch line, found $launches"
grep -q '"d":{"pick":null,"shell":"1.2.0","trial":false},"ev":"launch"' "$log" || fail "launch detail: $(head -1 "$log")"
grep -q '"ev":"page_boot"' "$log" || fail "no page_boot"
grep -q '"ev":"page_ipc_fallback"' "$log" && fail "the page fell back to the script-message bridge"
echo "start-up ok; screenshot: $artifacts/startup.png"

start_program deep-link page_rendered /tourbook
screenshot "$artifacts/deep-link.png"
stop_program
echo "deep link ok; screenshot: $artifacts/deep-link.png"
