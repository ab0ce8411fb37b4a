#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, or those named, and only those that are
# missing.
#   scripts/setup.sh [PACKAGE]...
set -euo pipefail

packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(
  cmake g++ make ccache pkg-config
  libwxgtk3.2-dev libglib2.0-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth imagemagick xdotool dbus-daemon
  libusb-1.0-0-dev umockdev libumockdev-dev
  python3 desktop-file-utils appstream dpkg-dev file help2man lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
