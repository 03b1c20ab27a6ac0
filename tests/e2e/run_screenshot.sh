#!/usr/bin/env bash
# End to end through ./scripts/run's own start-up: on a virtual X display,
# scripts/run starts the stand-in service and the client; the client is
# driven from the keyboard (log in, join two channels, open a private
# window, tile) and the main window is photographed. The picture is kept in
# the artefact folder; it is not part of the source tree.
#
#   run_screenshot.sh <source dir> <artefact dir>
set -euo pipefail
src=$1
out=$2
mkdir -p "$out"
for tool in Xvfb xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A display and a web port of our own, so that parallel runs do not meet.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
# Web ports are drawn below Linux's ephemeral range (32768 and up), where the
# other tests' listeners and every outgoing connection take their ports;
# one that is taken all the same between the check and the bind only costs
# another try (see start_client).
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 12000))
    if ! answers "$p"; then echo "$p"; return 0; fi
  done
  return 1
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

unset QT_QPA_PLATFORM
# Starts scripts/run against a fresh web port and waits for the main window.
# Sets web_port, run_pid and win; returns 2 when the service could not bind
# its port (worth another try), 1 on any other failure.
start_client() {
  web_port=$(free_port) || { echo "no free port"; return 1; }
  export TERTUL_DEFAULT_WEB_HOST=127.0.0.1:$web_port
  (cd "$src" && exec ./scripts/run) >"$out/run.log" 2>&1 &
  run_pid=$!
  pids+=($run_pid)
  win=""
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name '^Tertul 0\.27i$' 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && return 0
    if ! kill -0 "$run_pid" 2>/dev/null; then
      grep -q "cannot listen" "$out/run.log" && return 2
      return 1
    fi
    sleep 0.1
  done
  return 1
}

started=1
for attempt in 1 2 3 4 5; do
  rc=0
  start_client || rc=$?
  [ "$rc" = 0 ] && { started=0; break; }
  [ "$rc" = 2 ] || break
  echo "attempt $attempt: port $web_port was taken; trying another"
done
[ "$started" = 0 ] || { echo "no main window"; cat "$out/run.log"; exit 1; }
xdotool windowsize "$win" 900 700
sleep 0.5

# Without a window manager nothing gives the window the keyboard focus, and
# closing a drop-down list takes it away again: focus it before each step.
step() {
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --delay 80 "$@"
  sleep 0.5
}
typed() {
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool type --delay 40 "$1"
  sleep 0.3
}

typed Visitante
step Return            # connects; the category list opens once it is complete
sleep 2.5
step Down Return       # the first category: the list opens with none picked
sleep 1.5
step Down Return       # a channel
sleep 1.5
# Alt+A ("C&anal:") focuses the channel box. Qt's menu bar may take the Alt
# release for itself; Escape gives the focus back to the box in that case.
step alt+a
step Escape
step Down Return       # another channel
sleep 1.5
# The new channel window has the focus: its user list is next in the tab
# order, and its context menu's last item opens a private window.
step Tab Down
step Menu
step Up Return
sleep 1
step alt+v m           # "&Ventana", "&Mosaico"
sleep 1

shot="$out/main-window-tiled.png"
import -window "$win" "$shot"
size=$(identify -format '%wx%h' "$shot")
echo "screenshot $shot: $size"
[ "$size" = "900x700" ] || { echo "unexpected size $size"; exit 1; }

step alt+o s           # "&Opciones", "&Salir": the script stops the service too
for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$run_pid" 2>/dev/null; then echo "client did not exit"; cat "$out/run.log"; exit 1; fi
grep -q "tertul-server is running" "$out/run.log" || { echo "scripts/run did not start the service"; cat "$out/run.log"; exit 1; }
if answers "$web_port"; then echo "the service is still running"; exit 1; fi
echo ok
