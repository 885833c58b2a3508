#!/usr/bin/env bash
# Installs the Debian 12 packages that Dentarc needs to build, run and test,
# when they are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-svg-dev libqt6sql6-sqlite qt6-image-formats-plugins qt6-translations-l10n
  libgl-dev
  libsqlite3-dev sqlite3
  postgresql libqt6sql6-psql libpq-dev
  libicu-dev
  libgdcm-dev libtiff-dev
  clang libclang-rt-14-dev clang-format
  desktop-file-utils appstream lintian systemd
  fonts-liberation
  locales
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests also speak with a server whose messages are Italian.
if ! locale -a 2>/dev/null | grep -qix 'it_IT.utf8'; then
  $sudo localedef -i it_IT -c -f UTF-8 it_IT.UTF-8
fi
