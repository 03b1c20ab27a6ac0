#!/usr/bin/env bash
# The client on a desktop with a window manager, at scale factors 1, 1.5 and
# 2, against the stand-in service: from the keyboard it logs in, joins three
# channels, opens two private windows and tiles them in its default-size
# window. The desktop is photographed after the windows opened and after
# the tiling; the pictures go to the artefact folder. The main window,
# with the window manager's frame, must fit the screen.
#
# Run it on a display of its own with a window manager:
#   VIRTUAL_SCREEN=1280x900x24 VIRTUAL_WM=openbox \
#     tests/support/on_virtual_display.sh tiling_screenshots.sh <bin dir> <artefact dir>
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
for tool in xdotool xprop xwininfo import identify; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 1; }
read -r screen_w screen_h < <(xdotool getdisplaygeometry)

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Web ports below Linux's ephemeral range, where other listeners and every
# outgoing connection take theirs.
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 12000))
    if ! answers "$p"; then echo "$p"; return 0; fi
  done
  return 1
}

server_pid=""
client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The service on a fresh web port; another try when the port was taken
# between the check and the bind.
web_port=""
for _ in 1 2 3 4 5; do
  port=$(free_port) || { echo "no free port"; exit 1; }
  "$bin/tertul-server" --bind 127.0.0.1 --http-port "$port" --chat-port 0 </dev/null >"$out/tiling-server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    answers "$port" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if answers "$port"; then web_port=$port; break; fi
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
done
[ -n "$web_port" ] || { echo "the service did not start"; cat "$out/tiling-server.log"; exit 1; }

win=""
step() {
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool key --delay 80 "$@"
  sleep 0.6
}
typed() {
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool type --delay 40 "$1"
  sleep 0.3
}

# The window's outer size with the frame the window manager put around it.
frame_size() {
  local w h extents left right top bottom
  w=$(xwininfo -id "$win" | sed -n 's/^ *Width: //p')
  h=$(xwininfo -id "$win" | sed -n 's/^ *Height: //p')
  extents=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
  echo "$((w + left + right)) $((h + top + bottom))"
}

for scale in 1 1.5 2; do
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale TERTUL_DEFAULT_WEB_HOST=127.0.0.1:$web_port \
    "$bin/tertul" >"$out/tiling-client-$scale.log" 2>&1 &
  client_pid=$!
  win=""
  for _ in $(seq 300); do
    win=$(xdotool search --onlyvisible --name '^Tertul 0\.27i$' 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "scale $scale: no main window"; cat "$out/tiling-client-$scale.log"; exit 1; }
  # The window manager frames the window a moment after it maps.
  for _ in $(seq 50); do
    xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
    sleep 0.1
  done
  sleep 0.5
  read -r outer_w outer_h < <(frame_size)
  echo "scale $scale: main window ${outer_w}x${outer_h} with its frame on a ${screen_w}x${screen_h} screen"
  if [ "$outer_w" -gt "$screen_w" ] || [ "$outer_h" -gt "$screen_h" ]; then
    echo "scale $scale: the main window does not fit the screen"
    exit 1
  fi

  typed Visitante
  step Return            # connects; the category list opens once it is complete
  sleep 2.5
  step Down Return       # the first category; the channel box takes the focus
  sleep 1.5
  step Down Return       # a channel
  sleep 1.5
  # "Ca&teg:" focuses the category box, the channel box is next.
  for _ in 1 2; do
    step alt+t Tab Down Return
    sleep 1.5
  done
  # With three channels "&Entrar" is off: two tabs from the channel box lead
  # to the user search field, where Shift+Enter opens a private window.
  for nick in Rafa Olga; do
    step alt+t Tab Tab ctrl+a
    typed "$nick"
    step shift+Return
    sleep 0.5
  done
  import -window root "$out/opened-scale$scale.png"
  step alt+v m           # "&Ventana", "&Mosaico"
  sleep 1
  shot="$out/tiled-scale$scale.png"
  import -window root "$shot"
  size=$(identify -format '%wx%h' "$shot")
  echo "scale $scale: $shot $size"
  [ "$size" = "${screen_w}x${screen_h}" ] || { echo "unexpected size $size"; exit 1; }

  step alt+o s           # "&Opciones", "&Salir"
  for _ in $(seq 100); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$client_pid" 2>/dev/null; then echo "scale $scale: the client did not exit"; exit 1; fi
  wait "$client_pid" 2>/dev/null || true
  client_pid=""
done
echo ok
