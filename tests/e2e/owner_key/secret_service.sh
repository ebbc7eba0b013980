#!/usr/bin/env bash
# The owner key against a real Secret Service: gnome-keyring in a private session bus, unlocked
# with an empty password, in a fresh home so that no real keyring is touched; also while that
# keyring is stopped. Then the failure answers: with a keyring that was never unlocked (no display
# for its prompt), with no session bus at all, and with a system bus that never answers.
set -euo pipefail
binary="$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)"
  status=0
  "$1" --gtest_filter="SecretService.*:StoppedSecretService.*" || status=$?
  if [ -n "${GNOME_KEYRING_PID:-}" ]; then kill "$GNOME_KEYRING_PID" 2>/dev/null || true; fi
  exit "$status"' bash "$binary"

rm -rf "$XDG_DATA_HOME/keyrings"
DISPLAY= WAYLAND_DISPLAY= dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(gnome-keyring-daemon --start --components=secrets </dev/null)"
  "$1" --gtest_filter="NoUsableKeyring.*"' bash "$binary"

DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$binary" --gtest_filter="NoUsableKeyring.*"
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$binary" --gtest_filter="SilentSystemBus.*:SlowSystemBus.*"
