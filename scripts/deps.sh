#!/usr/bin/env bash
# Installs the Debian 12 packages Kelvora needs. Safe to run again.
#   deps.sh        everything: build, run, test and benchmark (CI)
#   deps.sh --run  only what building and running Kelvora and its local stand-in service need
set -euo pipefail

run_packages=(
  # build
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev qt6-websockets-dev qt6-httpserver-dev libqt6sql6-sqlite
  qt6-declarative-dev qml6-module-qtquick qml6-module-qtqml-workerscript qml6-module-qtqml-models qt6-svg-dev
  qml6-module-qtquick-shapes qml6-module-qtquick-window
  qml6-module-qtquick-templates qml6-module-qtqml
  libsecret-1-dev zlib1g-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-res0-dev libxcb-screensaver0-dev libxcb-dpms0-dev libxcb-sync-dev
  libwayland-dev libwayland-bin
  # run: opening links and settings, registering the desktop entry
  xdg-utils desktop-file-utils
  # run: the windows on a Wayland desktop without XWayland (Qt's Wayland platform plugin)
  qt6-wayland
  # a cache of compiled objects: rebuilding in another folder, or after a clean, takes seconds
  ccache
)
test_packages=(
  libbenchmark-dev
  # a real desktop for the tests
  xvfb xauth openbox trayer xdotool x11-utils x11-xserver-utils dbus dbus-x11 gnome-keyring libsecret-tools python3-dbusmock
  dex jq procps qml6-module-qttest
  # the wall clock set under the running program (libfaketime)
  faketime
  # the screen-reader tree (AT-SPI) the accessibility test reads
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  # the screenshots' emoji (the update screen's title)
  fonts-noto-color-emoji
  # validating an installation
  appstream man-db
  # real headless Wayland desktops for the Wayland capture tests: wlroots, GNOME Shell, KWin; a GTK window. GNOME
  # Shell's org.gnome.ScreenSaver (the lock the tests take) is a gjs script its package ships but does not depend on
  sway foot swaylock gnome-shell gjs mutter kwin-wayland gir1.2-gtk-3.0
)

packages=("${run_packages[@]}")
[ "${1:-}" = --run ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps.sh: missing packages (${missing[*]}) and no sudo to install them" >&2; exit 1; }
  sudo=sudo
fi
echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
