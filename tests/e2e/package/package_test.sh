#!/usr/bin/env bash
# The Debian package of this build: its identity, lintian without errors, and its files unpacked
# into a scratch root, with a desktop entry that validates and icons in every listed size.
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
# Debian's own checks (maintainer address, descriptions, copyright file, changelog, ...):
# warnings are shown, errors fail.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
lint=0
lintian --no-cfg --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || lint=$?
grep -v "running with root privileges" "$scratch/lintian.log" || true
[ "$lint" -eq 0 ] || fail "lintian reports errors"
! grep -qE "(no-manual-page|manpage-)" "$scratch/lintian.log" || fail "lintian finds fault with the manual page"

! dpkg-deb -f "$deb" Description | grep -qiE "\b(mac|macos|os x)\b" ||
  fail "the description names another platform"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libwebkit2gtk-4.1 xdg-utils; do
  grep -q "\b$needed\b" <<<"$depends" || fail "no dependency on $needed: $depends"
done
for wanted in polkitd gnome-keyring; do
  dpkg-deb -f "$deb" Recommends | grep -q "\b$wanted\b" || fail "$wanted not recommended"
done

root=$scratch/root
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/brenk-desktop" ] || fail "no program in /usr/bin"
# Where the installed program looks for its web-process extension: below its own prefix.
ls "$root"/usr/lib/brenk-desktop/web-extensions/libbrenk-bridge-extension.so >/dev/null ||
  fail "no web-process extension in /usr/lib/brenk-desktop/web-extensions"
[ "$(ls "$root"/usr/lib/brenk-desktop/web-extensions | wc -l)" -eq 1 ] ||
  fail "the web-process extension folder holds other files"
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
doc=$root/usr/share/doc/brenk-desktop
head -1 "$doc/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "copyright file is not machine-readable"
zcat "$doc/changelog.gz" | head -1 | grep -q "^brenk-desktop ($version) " ||
  fail "changelog does not begin with $version"
man=$root/usr/share/man/man1/brenk-desktop.1.gz
[ -f "$man" ] || fail "no manual page"
zcat "$man" | head -1 | grep -q "\"brenk-desktop $version\"" || fail "the manual page names another version"
grep -E "^[WE]: " "$scratch/lintian.log" | grep -q "bridge-extension" &&
  fail "lintian finds fault with the web-process extension"
echo "package ok: $(basename "$deb")"
