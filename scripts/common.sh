# Shared by scripts/run and scripts/test: installs missing Debian packages and
# configures and builds a tree. Sourced, not run.

# Packages the build and the tests need.
TERTUL_BUILD_PACKAGES=(build-essential cmake ninja-build qt6-base-dev qt6-base-private-dev qt6-qpa-plugins libicu-dev
  qt6-translations-l10n libbenchmark-dev fonts-dejavu-core)

# What the tests need besides: a virtual display and a keyboard driver for
# the end-to-end run of scripts/run, a window manager for the pictures of
# tiled windows, a screenshot tool, clang with its libFuzzer runtime for the
# fuzz targets, a session bus, the accessibility bus and its Python client
# for the screen-reader tests, and the tools that build the Debian package
# and validate it and its desktop entry and metadata.
TERTUL_TEST_PACKAGES=(xvfb xauth xdotool x11-utils openbox imagemagick clang libclang-rt-14-dev
  dbus dbus-x11 at-spi2-core python3-pyatspi
  dpkg-dev file desktop-file-utils appstream lintian)

# What ./scripts/windows needs: the MinGW-w64 cross compiler and its tools,
# Qt's host tools and translations, dpkg-source for Qt's source package,
# NSIS for the installer, zip, ImageMagick for the icon, and Wine on a
# virtual display with a keyboard driver for the tests.
TERTUL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  cmake ninja-build qt6-base-dev qt6-base-dev-tools qt6-translations-l10n dpkg-dev perl
  nsis zip unzip imagemagick wine64 xvfb xauth xdotool x11-utils openbox)

# Installs those of the given Debian packages that are missing, saying which.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then sudo="sudo"; else
      echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
      return 1
    fi
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

# build_tree <dir> [cmake options...]
build_tree() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(jobs)"
}
