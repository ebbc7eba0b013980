#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need. Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev brotli nlohmann-json3-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus-x11 dbus
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick xdotool
  nghttp2-server libnghttp2-dev openssl python3
  polkitd
  minisign desktop-file-utils lintian
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The owner check's polkit action (the project's install step puts the same file there). Written
# only when it differs, so that a running polkit daemon is not disturbed for nothing.
identifier="${BRENK_IDENTIFIER:-app.brenk.desktop}"
action="$(printf '%s.verify-owner' "$identifier" | tr '[:upper:]' '[:lower:]')"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
policy="$(sed "s/@BRENK_OWNER_ACTION@/$action/g" "$here/src/platform/linux/verify-owner.policy.in")"
target="/usr/share/polkit-1/actions/$action.policy"
if [ "$(cat "$target" 2>/dev/null)" != "$policy" ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  printf '%s\n' "$policy" | "${sudo_cmd[@]}" install -D -m 0644 /dev/stdin "$target"
fi
