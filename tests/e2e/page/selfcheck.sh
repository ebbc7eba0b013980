#!/usr/bin/env bash
# Runs the real program under Xvfb in the page's self-check mode (webcheck=1) and checks the
# launch log for the page's notes: boot, rendered, the error notes the check provokes, its probe
# and ticks, the network trace and bridge check, the saved test file, the owner-key note, the
# reload after a missing script part (which the check survives through its stored step), the
# crashed screens, and the check's own passing note.
# Usage: selfcheck.sh <brenk-desktop> <identifier> <artifact folder>
set -euo pipefail
program=$1 identifier=$2 artifacts=$3
mkdir -p "$artifacts"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
run_in_xvfb "$@"

export TMPDIR="$artifacts/tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
start_program selfcheck page_check "/?webcheck=1"
screenshot "$artifacts/selfcheck.png" || true

has() { grep -Eq "$1" "$log" || fail "$2: $(grep -E "$3" "$log" || echo none)"; }
count() { grep -c "\"ev\":\"$1\"" "$log" || true; }

has '"d":\{"detail":"ok: probe, boot, rendered, error_notes, text_size, netcheck, filescheck, sakeycheck, chunk_reload, reload_limit, screen_error, screen_recovers"\},"ev":"page_check"' \
  "the self-check failed" page_check
has '"d":\{"detail":"[0-9a-f]{1,9}"\},"ev":"page_boot"' "boot note" page_boot
has '"d":\{"detail":null\},"ev":"page_rendered"' "no rendered note" page_rendered
has '"detail":"rejection /: self-check probe rejection"\},"ev":"page_error"' "no rejection note" page_error
has '"detail":"error /: self-check probe error' "no error note" page_error
has '"d":\{"detail":"[a-z0-9]+"\},"ev":"page_probe"' "no probe" page_probe
for tick in start reload "resume reload"; do
  has "\"d\":\\{\"detail\":\"$tick\"\\},\"ev\":\"page_tick\"" "no tick $tick" page_tick
done
# The trace names the function and leaves its query out.
has '"d":\{"detail":"GET webcheck [^"?]* via [a-z_]+ in [0-9]+ ms[^"?]*"\},"ev":"page_net"' "net note" page_net
has '"d":\{"detail":"ok: GET webcheck ' "net check" page_netcheck
has "\"d\":\\{\"detail\":\"ok: $TMPDIR/BRENK previews/brenk-selfcheck.txt\"\\},\"ev\":\"page_filescheck\"" \
  "files check" page_filescheck
[ "$(cat "$TMPDIR/BRENK previews/brenk-selfcheck.txt")" = "BRENK self-check" ] || fail "the test file"
has '"d":\{"detail":"owner check (un)?available, probe key absent"\},"ev":"page_sakeycheck"' \
  "sakeycheck note" page_sakeycheck
has '"detail":"/tourbook: script part /parts/webcheck-missing-part.js failed to load: [^"]+"\},"ev":"page_chunk_reload"' \
  "chunk reload" page_chunk_reload
has '"detail":"/contacts: script part /parts/webcheck-missing-part.js failed to load: [^"]+"\},"ev":"page_screen_error"' \
  "a second missing part within 10 s" page_screen_error
has '"detail":"/money: self-check screen fault"\},"ev":"page_screen_error"' "screen error" page_screen_error

# One reload: two starts around one chunk_reload, and no errors beyond the two provoked ones.
order=$(grep -oE '"ev":"page_(boot|chunk_reload|check)"' "$log" | tr '\n' ' ')
[ "$order" = '"ev":"page_boot" "ev":"page_chunk_reload" "ev":"page_boot" "ev":"page_check" ' ] ||
  fail "expected boot, chunk_reload, boot, check; found $order"
[ "$(count page_error)" = 2 ] || fail "expected two error notes, found $(count page_error)"
[ "$(count page_screen_error)" = 2 ] || fail "expected two screen errors, found $(count page_screen_error)"
[ "$(count page_net)" = 1 ] || fail "expected one net note, found $(count page_net)"
echo "self-check ok; screenshot: $artifacts/selfcheck.png"
