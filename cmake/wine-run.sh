#!/usr/bin/env bash
# Runs a Windows program under Wine: CTest's CMAKE_CROSSCOMPILING_EMULATOR
# for the Windows build, and the smoke test's way to start tertul.exe.
#
#   wine-run.sh <wine prefix> <DLL directories, colon-separated> <program.exe> [arguments...]
#
# The prefix is private to the build tree and made on first use. The DLL
# directories (the Windows Qt, the MinGW runtime) go on the program's PATH.
# Programs keep QT_QPA_PLATFORM as the caller set it (offscreen for the
# tests); see below for the Windows platform.
set -euo pipefail
prefix=$1
dll_dirs=$2
program=$3
shift 3

wine=$(command -v wine64 || command -v wine || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
[ -n "$wine" ] || { echo "wine-run.sh: Wine is not installed (Debian package wine64)" >&2; exit 1; }

export WINEPREFIX=$prefix WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No prompts to install Wine's .NET and HTML engines into the prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Linux path to the drive Wine maps the root directory to.
to_windows() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # Tests started side by side make the prefix once.
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
    fi
  ) 9>"$prefix.lock"
fi

winepath=""
IFS=: read -r -a dirs <<<"$dll_dirs"
for d in "${dirs[@]}"; do
  [ -n "$d" ] && winepath+="${winepath:+;}$(to_windows "$d")"
done
export WINEPATH=$winepath

# Widget tests run offscreen as on Linux, with DejaVu fonts. With Qt's
# Windows platform on the X display (TERTUL_WINE_WIDGET_PLATFORM=windows)
# most pass one at a time, but under Wine side by side CreateWindowEx now
# and then returns no window, tst_transcript hangs, and the layout and
# painting tests meet Wine's screen and substitute fonts; the smoke test
# drives the installed client with the Windows platform instead. Programs
# without widgets keep QT_QPA_PLATFORM as the caller set it.
# The imports are read whole before looking: grep -q stopping early would
# make objdump fail on a closed pipe, and the program would run on the
# wrong platform.
imports=$(x86_64-w64-mingw32-objdump -p "$program" 2>/dev/null || true)
if grep -q 'DLL Name: Qt6Widgets.dll' <<<"$imports" && [ "${TERTUL_WINE_WIDGET_PLATFORM:-}" = windows ]; then
  [ -n "${DISPLAY:-}" ] || { echo "wine-run.sh: $program needs an X display (DISPLAY) for Wine" >&2; exit 1; }
  export QT_QPA_PLATFORM=windows
fi
# The offscreen platform on Windows reads its fonts from a folder.
if [ -z "${QT_QPA_FONTDIR:-}" ] && [ -d /usr/share/fonts/truetype/dejavu ]; then
  export QT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
fi
# Qt's messages and the test log go to the debugger, not to stderr and
# stdout, when a program has no console window, as under Wine with its
# output in a pipe: CTest would show nothing of a failure.
export QT_FORCE_STDERR_LOGGING=1

# Wine keeps the host's QT_* variables from Windows programs (they are meant
# for the host's own Qt) and passes WINEQT_* on as QT_*: each is handed on
# that way, so that the platform, the test's scale factor and the like reach
# the program.
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_')

exec "$wine" "$program" "$@"
