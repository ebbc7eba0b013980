#!/usr/bin/env bash
# Another user ("nobody") made the web-bundle folder first, with a bundle and a state file
# naming it. The real program says so once, shows its built-in page and writes nothing there.
# Needs root to plant the folder; skipped (exit 77) otherwise.
# Usage: planted_root.sh <brenk-desktop> <identifier> <artifact folder>
set -euo pipefail
program=$1 identifier=$2 artifacts=$3
[ "$(id -u)" = 0 ] || { echo "planting another user's folder needs root"; exit 77; }
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
run_in_xvfb "$@"

prepare_home planted
id=20990101000000-plantedaa
mkdir -p "$root/b/$id"
# The planted page leaves for another planted page, whose load mark would show it.
echo '<script>location.replace("brenk://localhost/planted-page.html")</script>' \
  >"$root/b/$id/index.html"
echo '<p>planted</p>' >"$root/b/$id/planted-page.html"
hash=$(sha256sum "$root/b/$id/index.html" | cut -d' ' -f1)
size=$(stat -c %s "$root/b/$id/index.html")
printf '{"v":1,"commit":"plantedaa","builtAt":20990101000000,"minShell":"1.0.0","files":{"index.html":{"h":"%s","s":%s}}}' \
  "$hash" "$size" >"$root/b/$id/.brenk-manifest.json"
state="{\"current\": \"$id\"}"
printf '%s' "$state" >"$root/state.json"
chown -R nobody:nogroup "$root"

out="$artifacts/planted.out"
BRENK_LOAD_MARK=1 BRENK_WEB_OTA_BASE=https://127.0.0.1:9/no-feed "$program" >"$out" 2>&1 &
pid=$!
trap stop_program EXIT
for _ in $(seq 1 300); do
  grep -q "brenk: load finished" "$out" && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(tail -5 "$out")"
  sleep 0.1
done
grep -q "brenk: load finished" "$out" || fail "no page loaded within 30 s: $(cat "$out")"
# Long enough for the planted page's script to have left, had it been served.
sleep 3
screenshot "$artifacts/planted.png"
stop_program
grep -q "planted-page" "$out" && fail "the planted bundle was served: $(cat "$out")"
[ "$(grep -c "not using the web-bundle folder: $root belongs to another user" "$out")" = 1 ] ||
  fail "expected one refusal line: $(cat "$out")"
[ ! -e "$root/log.jsonl" ] || fail "a launch log was written in the planted folder"
[ "$(cat "$root/state.json")" = "$state" ] || fail "the planted state file changed"
[ ! -e "$root/state.json.tmp" ] || fail "a state was written in the planted folder"
echo "planted web-bundle folder refused; screenshot: $artifacts/planted.png"
