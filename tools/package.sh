#!/usr/bin/env bash
# Installs what is missing, builds Dentarc and makes its Debian package in
# build/package/ (install it with: sudo apt install ./build/package/dentarc_*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh
(cd build && cpack -G DEB)
