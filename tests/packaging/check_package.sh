#!/usr/bin/env bash
# Installs Tertul from a build tree into a temporary directory and checks what
# a desktop and Debian see of it.
#
#   check_package.sh install <build dir>   cmake --install: the files in place,
#                                          desktop-file-validate, appstreamcli validate
#   check_package.sh deb <build dir>       cpack -G DEB: the package's fields,
#                                          its files, its dependencies, lintian
#
# A validator that is not installed is skipped with a message, and the test
# then ends with status 77, which CTest reports as skipped.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
app_id=org.example.tertul.Tertul
skipped=()

work=$(mktemp -d "${TMPDIR:-/tmp}/tertul-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

have() {
  if command -v "$1" >/dev/null; then return 0; fi
  echo "SKIPPED: $1 is not installed (Debian package $2); its check did not run"
  skipped+=("$1")
  return 1
}

# The files every install must hold, relative to the prefix.
expected_files() {
  echo bin/tertul
  echo bin/tertul-server
  echo "share/applications/$app_id.desktop"
  echo "share/metainfo/$app_id.metainfo.xml"
  echo share/icons/hicolor/scalable/apps/tertul.svg
  for size in 16 24 32 48 64 128 256; do echo "share/icons/hicolor/${size}x$size/apps/tertul.png"; done
  echo share/man/man1/tertul.1.gz
  echo share/man/man1/tertul-server.1.gz
  echo share/doc/tertul/copyright
}

check_tree() {
  local prefix=$1
  local file
  while read -r file; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
  done < <(expected_files)
  for file in bin/tertul bin/tertul-server; do
    [ -x "$prefix/$file" ] || fail "$file is not executable"
  done

  local desktop="$prefix/share/applications/$app_id.desktop"
  # What the desktop starts and shows must be what is installed.
  local exec icon
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -x "$prefix/bin/$exec" ] || fail "the desktop entry starts '$exec', which is not in bin/"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon '$icon' is not installed"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "the AppStream metadata does not launch $app_id.desktop"
  if have file file; then
    for size in 16 24 32 48 64 128 256; do
      file "$prefix/share/icons/hicolor/${size}x$size/apps/tertul.png" | grep -q "PNG image data, $size x $size" ||
        fail "the ${size}x$size icon is not a $size x $size PNG"
    done
  fi

  if have desktop-file-validate desktop-file-utils; then
    echo "== desktop-file-validate $app_id.desktop"
    # It prints errors and hints alike and exits non-zero only on errors;
    # a hint is a fault here too.
    local out
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
  fi
  if have appstreamcli appstream; then
    echo "== appstreamcli validate $app_id.metainfo.xml"
    # --no-net: the screenshot's address is not fetched.
    appstreamcli validate --no-net --explain "$prefix/share/metainfo/$app_id.metainfo.xml" ||
      fail "appstreamcli validate found faults"
  fi
}

case $mode in
install)
  echo "== cmake --install into $work/usr"
  "${CMAKE:-cmake}" --install "$build" --prefix "$work/usr" --strip >/dev/null
  check_tree "$work/usr"
  ;;
deb)
  have dpkg-shlibdeps dpkg-dev || exit 77
  have dpkg-deb dpkg || exit 77
  echo "== cpack -G DEB into $work/package"
  (cd "$build" && "${CPACK:-cpack}" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    fail "cpack did not build the package"
  }
  deb=$(ls "$work"/package/tertul_*.deb)
  [ "$(basename "$deb")" = "tertul_0.27i-1_$(dpkg --print-architecture).deb" ] ||
    fail "the package is named $(basename "$deb")"
  dpkg-deb --info "$deb"
  [ "$(dpkg-deb --field "$deb" Package)" = tertul ] || fail "the package is not named tertul"
  [ "$(dpkg-deb --field "$deb" Version)" = 0.27i-1 ] || fail "the package's version is not 0.27i-1"
  [ "$(dpkg-deb --field "$deb" Section)" = net ] || fail "the package's section is not net"
  # dpkg-shlibdeps names the Qt libraries the programs link, and the
  # platform plugins come on top.
  depends=$(dpkg-deb --field "$deb" Depends)
  for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libc6 libstdc++6 qt6-qpa-plugins; do
    [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: $depends"
  done
  # The package holds what an install holds, under /usr.
  dpkg-deb --extract "$deb" "$work/root"
  check_tree "$work/root/usr"
  [ -f "$work/root/usr/share/doc/tertul/changelog.Debian.gz" ] || fail "the package has no changelog.Debian.gz"
  if have file file; then
    file "$work/root/usr/bin/tertul" | grep -q ", stripped" || fail "the packaged tertul is not stripped"
  fi
  if have lintian lintian; then
    echo "== lintian $(basename "$deb")"
    # Errors fail the package; warnings and notes are shown.
    lintian --fail-on error --display-info --tag-display-limit 0 "$deb" || fail "lintian found errors"
  fi
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac

if [ ${#skipped[@]} -gt 0 ]; then
  echo "SKIPPED: checks that need ${skipped[*]} did not run; everything else passed"
  exit 77
fi
echo "== package checks passed ($mode)"
