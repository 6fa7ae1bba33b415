#!/usr/bin/env bash
# Installs everything Tavlen needs to build, run and test on Debian 12 (as root).
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6.4 and friends
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-networkauth-dev qt6-svg-dev qt6-5compat-dev qt6-qpa-plugins qt6-l10n-tools
  qcoro-qt6-dev qtkeychain-qt6-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-dialogs qml6-module-qtquick-templates qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qt-labs-folderlistmodel
  qml6-module-qt5compat-graphicaleffects qml6-module-qtquick-shapes
  qml6-module-qt-labs-platform qml6-module-qtcore
  # platform services
  libatspi2.0-dev libglib2.0-dev libxcb1-dev libxcb-xtest0-dev libxcb-xkb-dev libx11-dev libx11-xcb-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libsndfile1-dev libsamplerate0-dev libpulse-dev
  # the desktop session the app and its tests run in
  xvfb xauth x11-utils xdotool openbox dbus dbus-x11 at-spi2-core gnome-keyring libsecret-tools
  pulseaudio pulseaudio-utils
  # test targets, fixtures and peers
  python3 python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 flite sox imagemagick
)

export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh must run as root" >&2
  exit 1
fi
apt-get update -qq
# Further packages, one a line, per area of the project.
root=$(cd "$(dirname "$0")/.." && pwd)
for list in "$root"/scripts/packages/*.txt; do
  [ -e "$list" ] || continue
  while read -r package _; do
    case "$package" in ''|'#'*) ;; *) packages+=("$package") ;; esac
  done < "$list"
done

# The machine image ships Node.js with its own npm; Debian's npm would conflict with it.
command -v npm >/dev/null || packages+=(nodejs npm)
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
echo "dependencies installed"
