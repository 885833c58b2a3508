#!/usr/bin/env bash
# Installs what is missing, builds Dentarc and starts it. On the first start
# the patients' database is created in ~/.local/share/Dentarc/Dentarc.db.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh
exec build/dentarc "$@"
