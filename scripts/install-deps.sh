#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Vantrel.
# Idempotent and quick when all is there: only missing packages are installed, and the
# decimal-comma locale the number-parsing tests need is generated only when missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config lld
  clang libclang-rt-dev
  qt6-base-dev qt6-svg-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  zlib1g-dev nlohmann-json3-dev
  libavahi-compat-libdnssd-dev avahi-daemon avahi-utils dbus iproute2
  libfontconfig-dev fontconfig
  libgtest-dev libgmock-dev
  liblo-dev liblo-tools
  fonts-noto-cjk fonts-liberation2
  ffmpeg sox curl time
  poppler-utils
  chromium nodejs
  locales
)

# A locale whose decimal separator is a comma (tests check that QLab's numbers are read alike).
comma_locale=de_DE.UTF-8

# One dpkg-query for the lot: this runs before every build. It fails when dpkg has never heard
# of one of the packages (a fresh machine); what it printed for the others still counts.
installed=" $({ dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true; } |
  awk '$1 == "ii" { printf "%s ", $2 }') "
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done
has_comma_locale() { locale -a 2>/dev/null | grep -qixF "${comma_locale/UTF-8/utf8}"; }
[ ${#missing[@]} -eq 0 ] && has_comma_locale && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! has_comma_locale; then
  echo "Generating the $comma_locale locale"
  # Enabled in /etc/locale.gen, so a later locale-gen keeps it.
  $sudo sed -i "s/^# *\($comma_locale UTF-8\)\$/\1/" /etc/locale.gen
  grep -qxF "$comma_locale UTF-8" /etc/locale.gen ||
    echo "$comma_locale UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
