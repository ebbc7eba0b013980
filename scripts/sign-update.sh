#!/usr/bin/env bash
# Signs a program file for the program updater and prints the update feed's reply that offers it.
#   sign-update.sh <program file> <version> <https address of the file> [release notes]
# The secret key is $BRENK_UPDATE_KEY (default ~/.minisign/minisign.key); its public key is the
# build's BRENK_UPDATER_PUBKEY. The signature is written beside the file as <file>.minisig. Its
# trusted comment, "brenk-desktop <version>", is what ties the offered version to the file.
set -euo pipefail
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 <program file> <version> <https address of the file> [release notes]" >&2
  exit 2
fi
file=$1 version=$2 url=$3 notes=${4:-}
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)([-+][0-9A-Za-z.+-]*)?$'
[[ $version =~ $semver ]] || { echo "not a version: $version" >&2; exit 2; }
[[ $url == https://* ]] || { echo "not an https address: $url" >&2; exit 2; }
[ -f "$file" ] || { echo "no such file: $file" >&2; exit 2; }

minisign -S -s "${BRENK_UPDATE_KEY:-$HOME/.minisign/minisign.key}" -m "$file" \
  -x "$file.minisig" -t "brenk-desktop $version" >&2
python3 - "$version" "$url" "$file.minisig" "$notes" <<'PY'
import base64, json, sys
version, url, signature, notes = sys.argv[1:]
with open(signature, "rb") as f:
    text = base64.b64encode(f.read()).decode()
print(json.dumps({"version": version, "url": url, "signature": text, "notes": notes}))
PY
