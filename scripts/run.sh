#!/usr/bin/env bash
# Installs what is missing, builds, and runs the update tool: its window on a desktop, or, where there is no display,
# an update of the simulated instrument on the console. Arguments go to the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
tool="${ORVANE_BUILD_DIR:-build}/app/orvane-update"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: updating the simulated instrument on the console instead (orvane-update --simulate)."
    exec "$tool" --simulate
fi
exec "$tool" "$@"
