#!/usr/bin/env bash
# Runs a Windows program under Wine: CTest's CMAKE_CROSSCOMPILING_EMULATOR
# for the Windows build, and the smoke test's way to start tertul.exe.
#
#   wine-run.sh <wine prefix> <DLL directories, colon-separated> <program.exe> [arguments...]
#
# The prefix is private to the build tree and made on first use. The DLL
# directories (the Windows Qt, the MinGW runtime) go on the program's PATH.
# Programs that link Qt Widgets run with Qt's Windows platform plugin, which
# needs an X display for Wine (DISPLAY); the others keep QT_QPA_PLATFORM as
# the caller set it (offscreen for the logic tests).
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

if command -v x86_64-w64-mingw32-objdump >/dev/null &&
  x86_64-w64-mingw32-objdump -p "$program" 2>/dev/null | grep -q 'DLL Name: Qt6Widgets.dll'; then
  [ -n "${DISPLAY:-}" ] || { echo "wine-run.sh: $program needs an X display (DISPLAY) for Wine" >&2; exit 1; }
  export QT_QPA_PLATFORM=windows
fi

exec "$wine" "$program" "$@"
