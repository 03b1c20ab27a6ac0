#!/usr/bin/env bash
# Runs a command where a screen reader could listen: on an X display of its
# own (a fresh Xvfb, which picks a free display number itself), with a
# session bus of its own (dbus-launch) on which the accessibility bus of
# at-spi2-core already runs, as in a desktop session, and with Qt told to
# speak to it (QT_LINUX_ACCESSIBILITY_ALWAYS_ON, as no screen reader has
# said it listens). Everything it starts is stopped when the command ends.
#
#   with_atspi.sh <command> [arguments...]
#
# Exits with 77, which CTest counts as a skip, when a piece is missing:
# Debian's xvfb, dbus-x11 (dbus-launch) and at-spi2-core.
set -euo pipefail

skip() {
  echo "SKIPPED: $1 (install the Debian packages xvfb, dbus-x11 and at-spi2-core)"
  exit 77
}
for tool in Xvfb dbus-launch dbus-send; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

dir=$(mktemp -d)
xvfb=""
bus=""
launcher=""
cleanup() {
  # The accessibility bus's launcher stops its own bus and registry.
  if [ -n "$launcher" ]; then kill "$launcher" 2>/dev/null || true; fi
  if [ -n "$bus" ]; then kill "$bus" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log"; exit 1; }
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$dir/display")"

# A session bus of our own; nothing outside this run can reach it.
eval "$(dbus-launch --sh-syntax)"
bus=${DBUS_SESSION_BUS_PID:-}
[ -n "$bus" ] || { echo "dbus-launch started no bus"; exit 1; }

# Qt looks for the accessibility bus only among the services already
# running, so start it now, by asking for its address.
if ! timeout 20 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >"$dir/address" 2>&1; then
  cat "$dir/address"
  skip "the accessibility bus (org.a11y.Bus) does not start"
fi
launcher=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus | awk '/uint32/ { print $2 }')

export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
rc=0
"$@" || rc=$?
exit "$rc"
