# Shared by the package tests; source it after `set -euo pipefail`. Gives `scratch`, a folder
# removed on exit, `fail`, and `build_deb <build folder>`, which sets `deb` to the package cpack
# builds from that folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

build_deb() {
  cpack --config "$1/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
  deb=$(ls "$scratch"/out/brenk-desktop_*.deb)
}
