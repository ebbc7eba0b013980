# Shared start of the trial scripts, sourced after `set -euo pipefail` with the script's
# arguments: <brenk-desktop> <identifier> <artifact folder> <web folder>. Puts the script under
# Xvfb and sets `program`, `identifier`, `artifacts`, `web`, `here` and `built_at` (the built-in
# files' build time).
program=$1 identifier=$2 artifacts=$3 web=$4
mkdir -p "$artifacts"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/../lib.sh"
run_in_xvfb "$@"
built_at=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["builtAt"])' "$web/version.json")
