#!/usr/bin/env bash
# The Debian package of this build: its identity, and its files unpacked into a scratch root,
# with a desktop entry that validates and icons in every listed size.
#   package_test.sh <build folder> <version> <owner check's polkit action>
set -euo pipefail
build=$1
version=$2
action=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/brenk-desktop_*.deb)

[ "$(dpkg-deb -f "$deb" Package)" = brenk-desktop ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
[ "$(dpkg-deb -f "$deb" Description | head -1)" = "BRENK Quillmarch for Mac" ] || fail "description"
dpkg-deb -f "$deb" Depends | grep -q libwebkit2gtk-4.1 || fail "no dependency on WebKitGTK"
dpkg-deb -f "$deb" Recommends | grep -q polkitd || fail "polkit not recommended"

root=$scratch/root
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/brenk-desktop" ] || fail "no program in /usr/bin"
entry=$root/usr/share/applications/brenk-desktop.desktop
desktop-file-validate "$entry" || fail "desktop entry does not validate"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$root/usr/bin/${exec_line%% *}" ] || fail "Exec names no installed program: $exec_line"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 32 128 256 512; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "no ${size}px icon"
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "${size}px icon is $dims"
done
[ -f "$root/usr/share/polkit-1/actions/$action.policy" ] || fail "no polkit policy for $action"
echo "package ok: $(basename "$deb")"
