#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests and benchmarks), and runs the update tool: its window
# on a desktop, or, where there is no display, an update of the simulated instrument on the console. Arguments go
# to the tool. Standard output is the tool's alone, so that `run.sh --simulate --cli --json | ...` reads clean
# JSON: what setting up and building say goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
{
    bash scripts/setup.sh
    ORVANE_BUILD_TARGET=orvane-update bash scripts/build.sh
} >&2
tool="${ORVANE_BUILD_DIR:-build}/app/orvane-update"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: updating the simulated instrument on the console instead (orvane-update --simulate)." >&2
    exec "$tool" --simulate
fi
exec "$tool" "$@"
