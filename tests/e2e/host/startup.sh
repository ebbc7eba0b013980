#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh home, waits for the page to render, checks the
# launch log, saves a screenshot, then does the same for a deep link.
# Usage: startup.sh <brenk-desktop> <identifier> <artifact folder> <program version>
set -euo pipefail
program=$1 identifier=$2 artifacts=$3 version=$4
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
run_in_xvfb "$@"

# The page loads its updates module after it has rendered.
start_program first page_updater_loaded
screenshot "$artifacts/startup.png"

# The web content process dies: the shell logs it with the page's address and reloads the page.
webproc=$(pgrep -P "$pid" -f WebKitWebProcess | head -1)
[ -n "$webproc" ] || fail "no web content process under $pid"
kill -KILL "$webproc"
for _ in $(seq 1 100); do
  [ "$(grep -c '"ev":"page_rendered"' "$log")" -ge 2 ] && break
  sleep 0.1
done
grep -q '"d":{"url":"brenk://localhost/"},"ev":"web_engine_crashed"' "$log" || fail "crash line: $(cat "$log")"
[ "$(grep -c '"ev":"page_rendered"' "$log")" = 2 ] || fail "the page did not come back once: $(cat "$log")"
stop_program
launches=$(grep -c '"ev":"launch"' "$log")
[ "$launches" = 1 ] || fail "expected one launch line, found $launches"
grep -q '"d":{"pick":null,"shell":"'"$version"'","trial":false},"ev":"launch"' "$log" || fail "launch detail: $(head -1 "$log")"
grep -q '"ev":"page_boot"' "$log" || fail "no page_boot"
grep -q '"ev":"page_ipc_fallback"' "$log" && fail "the page fell back to the script-message bridge"
echo "start-up and crash recovery ok; screenshot: $artifacts/startup.png"

# A relative XDG_CACHE_HOME counts for nothing: the web view's cache goes to the home's.
rm -rf "$artifacts/cwd" && mkdir -p "$artifacts/cwd" && cd "$artifacts/cwd"
XDG_CACHE_HOME=relative-cache start_program deep-link page_rendered /tourbook
screenshot "$artifacts/deep-link.png"
stop_program
echo "deep link ok; screenshot: $artifacts/deep-link.png"

# The web view's site data lie beside the web-bundle root, its cache in the home's cache folder.
[ -d "$HOME/.local/share/$identifier/webview" ] || fail "no site data folder: $(ls -R "$HOME" | head -20)"
[ -d "$HOME/.cache/$identifier/webview" ] || fail "no web view cache in the home"
[ ! -e "relative-cache/$identifier" ] || fail "the web view used the relative cache folder"
echo "web view folders ok"
