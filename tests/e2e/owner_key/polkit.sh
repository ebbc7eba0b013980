#!/usr/bin/env bash
# The owner check against a real polkit daemon on a private system bus: as root (whom polkit
# always authorises), as an unprivileged user without an authentication agent (refused), and as
# one whose agent (the test itself) confirms, cancels, stays silent, or sees polkit go away.
# polkitd must run as root and reads actions only from /usr/share/polkit-1/actions, so the test
# is skipped (77) without root, polkitd or the installed policy file.
set -euo pipefail
binary="$1"
action="$2"
polkitd=/usr/lib/polkit-1/polkitd

if [ "$(id -u)" -ne 0 ] || [ ! -x "$polkitd" ] ||
  [ ! -f "/usr/share/polkit-1/actions/$action.policy" ]; then
  echo "skipped: needs root, polkitd and the installed $action.policy (scripts/setup.sh)"
  exit 77
fi

work="$(mktemp -d)"
chmod 755 "$work"
bus_pid=""
polkitd_pid=""
cleanup() {
  status=$?
  if [ -n "$polkitd_pid" ]; then kill "$polkitd_pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
bus_pid="$(dbus-daemon --config-file="$work/bus.conf" --fork --print-pid)"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus"

"$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
polkitd_pid=$!
# polkitd is ready once it owns its name on the bus.
for _ in $(seq 1 100); do
  if gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.GetNameOwner org.freedesktop.PolicyKit1 -t 5 >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done

"$binary" --gtest_filter="Polkit.*"
setpriv --reuid=nobody --regid=nogroup --clear-groups "$binary" --gtest_filter="Polkit.*"
# Last: its final round stops polkitd.
BRENK_TEST_POLKITD_PID="$polkitd_pid" "$binary" --gtest_filter="PolkitAgent.*"
