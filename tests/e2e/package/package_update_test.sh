#!/usr/bin/env bash
# The Debian package of this build unpacked into a scratch root, as dpkg lays it out: its program
# is left to the package manager, so the updater offers it nothing, while a single copy of the
# same program file is offered the newer release.
#   package_update_test.sh <build folder> <package_update_check>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deb_lib.sh"
check=$2

build_deb "$1"
root=$scratch/root
dpkg -x "$deb" "$root"
program=$root/usr/bin/brenk-desktop
[ -x "$program" ] || fail "no program in /usr/bin"
[ -f "$root/usr/share/brenk-desktop/package-managed" ] || fail "the package carries no package mark"
mkdir "$scratch/single"
cp "$program" "$scratch/single/brenk-desktop"
"$check" "$program" "$scratch/single/brenk-desktop"
