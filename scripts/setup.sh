#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n libqt6sql6-sqlite libgl-dev xvfb
  libxml2-dev libzip-dev libarchive-dev libgdal-dev gdal-bin libgeos-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  dbus dbus-x11 libdbus-1-dev clang-14 libclang-rt-14-dev openssl
  libreoffice-calc-nogui libreoffice-writer-nogui poppler-utils
  libxml2-utils python3
  python3-gdal python3-lxml  # the import bench's peer, tables/bench/peer-import.py
  openbox wmctrl x11-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
