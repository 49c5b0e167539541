#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Vantrel.
# Idempotent: only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libqt6svg6-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  zlib1g-dev
  libavahi-compat-libdnssd-dev avahi-daemon avahi-utils dbus iproute2
  libfontconfig-dev fontconfig
  libgtest-dev libgmock-dev
  liblo-dev liblo-tools
  fonts-noto-cjk
  ffmpeg sox curl time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
