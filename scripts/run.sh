#!/usr/bin/env bash
# Installs what is missing, builds, and runs the update tool. Arguments go to the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec "${ORVANE_BUILD_DIR:-build}/app/orvane-update" "$@"
