#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need. Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev brotli nlohmann-json3-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus-x11 dbus
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick
  nghttp2-server openssl python3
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
