#!/usr/bin/env bash
# Configures and builds into build/ (or $ORVANE_BUILD_DIR): everything, or only the target $ORVANE_BUILD_TARGET
# names. Extra arguments go to cmake's configure step. ORVANE_WERROR=ON (as CI sets it) makes any warning in our own
# code fail the build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${ORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ORVANE_WERROR:+-DORVANE_WERROR="$ORVANE_WERROR"} "$@" \
    >/dev/null
cmake --build "$build_dir" -j"$(nproc)" ${ORVANE_BUILD_TARGET:+--target "$ORVANE_BUILD_TARGET"}
