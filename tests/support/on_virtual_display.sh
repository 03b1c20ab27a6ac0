#!/usr/bin/env bash
# Runs a command on an X display of its own: a fresh Xvfb, which picks a free
# display number itself, so that runs side by side never meet.
#
#   on_virtual_display.sh <command> [arguments...]
#
# From the environment:
#   VIRTUAL_SCREEN  the screen as WIDTHxHEIGHTxDEPTH (1024x768x24)
#   VIRTUAL_WM      a window manager to run on the display before the
#                   command, such as openbox (none)
set -euo pipefail
screen=${VIRTUAL_SCREEN:-1024x768x24}
wm=${VIRTUAL_WM:-}
dir=$(mktemp -d)
xvfb=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log"; exit 1; }
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$dir/display")"
export QT_QPA_PLATFORM=xcb
if [ -n "$wm" ]; then
  command -v xprop >/dev/null || { echo "missing xprop"; exit 1; }
  # The display may be named a moment before it takes clients.
  for _ in $(seq 100); do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.1
  done
  # A window manager that follows the desktop conventions names itself on
  # the root window once it runs. One that gives up at once (a display
  # briefly refusing clients while others start beside it) gets one more try.
  for attempt in 1 2; do
    "$wm" >"$dir/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=""
    [ "$attempt" -eq 2 ] && { cat "$dir/wm.log"; echo "$wm did not start"; exit 1; }
    sleep 0.5
  done
fi
"$@"
