#!/usr/bin/env bash
# End to end on Windows code: installs Tertul with its installer (silently,
# for the current user) into a Wine prefix, starts the installed tertul.exe
# under Wine against the Linux tertul-server on loopback, and drives it from
# the keyboard: log in, join a channel, send a line, open a private window
# and write in it. Each step is checked in the service's log of what its
# clients do (--log-commands), the screen is photographed into the artefact
# folder; then Tertul quits and the uninstaller must leave nothing of it
# behind. Runs on an X display of
# its own (tests/support/on_virtual_display.sh, with a window manager).
#
#   wine-smoke-test.sh <setup.exe> <wine prefix> <Linux tertul-server> <artefact dir>
set -euo pipefail
setup=$1
export WINEPREFIX=$2
server=$3
out=$4
mkdir -p "$out"
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY"; exit 1; }
for tool in xdotool import; do command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }; done
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
# Nothing from the build tree: the installed program must find all it needs
# in its own folder.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# A Wine prefix of its own: made here, so nothing from the test runs counts.
[ -f "$WINEPREFIX/system.reg" ] || { "$wine" wineboot --init >/dev/null 2>&1 || true; "$wineserver" -w; }
user_dir=""
for d in "$WINEPREFIX"/drive_c/users/*/; do
  case $d in */Public/) ;; *) user_dir=${d%/}; break ;; esac
done
[ -n "$user_dir" ] || { echo "no user folder in $WINEPREFIX"; exit 1; }

echo "== installing: $(basename "$setup") /S /CurrentUser"
"$wine" "$setup" /S /CurrentUser
"$wineserver" -w
installed=$user_dir/AppData/Local/Programs/Tertul
[ -f "$installed/tertul.exe" ] || { echo "tertul.exe not installed in $installed"; find "$WINEPREFIX/drive_c" -name tertul.exe; exit 1; }
shortcut=$(find "$user_dir" -name 'Tertul.lnk' | head -n1)
[ -n "$shortcut" ] || { echo "no Start-menu entry"; exit 1; }
echo "installed in $installed; Start menu: ${shortcut#"$WINEPREFIX"/}"

# The Linux service on free ports of its own.
"$server" --bind 127.0.0.1 --http-port 0 --chat-port 0 --log-commands >"$out/wine-smoke-server.log" 2>&1 &
pids+=("$!")
http_port=""
for _ in $(seq 100); do
  http_port=$(sed -n 's|.*web pages at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$out/wine-smoke-server.log" | head -n1)
  [ -n "$http_port" ] && break
  sleep 0.1
done
[ -n "$http_port" ] || { echo "tertul-server did not start"; cat "$out/wine-smoke-server.log"; exit 1; }

export TERTUL_DEFAULT_WEB_HOST=127.0.0.1:$http_port
"$wine" "$installed/tertul.exe" >"$out/wine-smoke-client.log" 2>&1 &
client=$!
pids+=("$client")
win=""
for _ in $(seq 600); do
  win=$(xdotool search --onlyvisible --name '^Tertul 0\.27i' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  kill -0 "$client" 2>/dev/null || { echo "tertul.exe exited"; cat "$out/wine-smoke-client.log"; exit 1; }
  sleep 0.1
done
[ -n "$win" ] || { echo "no main window"; cat "$out/wine-smoke-client.log"; exit 1; }
xdotool windowsize "$win" 900 700
sleep 1

step() {
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --delay 100 "$@"
  sleep 0.7
}
typed() {
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool type --delay 60 "$1"
  sleep 0.4
}
logged() { grep -q -- "$1" "$out/wine-smoke-server.log"; }
# Waits up to ten seconds for the service to log a step.
expect() {
  local what=$1 pattern=$2
  for _ in $(seq 100); do
    logged "$pattern" && { echo "ok: $what"; return 0; }
    sleep 0.1
  done
  echo "the service did not see: $what"
  cat "$out/wine-smoke-server.log"
  exit 1
}

typed Visitante
step Return           # connects; the category list opens once it is complete
expect "logged in as Visitante" 'chat Visitante: logged in'
sleep 3
step Down Return      # the first category
sleep 2
step Down Return      # a channel: its window opens
expect "joined a channel" 'chat Visitante: joins /'
sleep 2
step ctrl+Tab         # to the channel window, with the focus in its input line
typed "Hola desde Windows"
step Return
expect "the line in the channel" 'chat Visitante: line of 18 bytes to /'
# The channel's user list is next in the tab order; its context menu's last
# item opens a private window with the focus in its input line.
step Tab Down
step Menu
step Up Return
sleep 2
typed "Hola en privado"
step Return
expect "a private window, written in" 'chat Visitante: private room /#PRIV_[0-9]* with .*, line of 15 bytes'
sleep 2

shot=$out/windows-smoke.png
import -window root "$shot"
echo "screenshot $shot"

step alt+o s          # "&Opciones", "&Salir"
for _ in $(seq 150); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$client" 2>/dev/null; then echo "tertul.exe did not exit"; exit 1; fi
sleep 1
cat "$out/wine-smoke-server.log"
logged 'GET /chat/' || { echo "the client did not read the service's pages"; exit 1; }

echo "== uninstalling"
"$wine" "$installed/uninstall.exe" /CurrentUser /S
"$wineserver" -w
sleep 1
"$wineserver" -w
if [ -e "$installed" ]; then echo "left behind:"; find "$installed"; exit 1; fi
if [ -e "$shortcut" ]; then echo "Start-menu entry left behind"; exit 1; fi
echo "ok: installed, read the pages, logged in, joined, wrote in the channel and in a private window, quit, uninstalled without a trace"
