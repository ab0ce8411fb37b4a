#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd "${ORVANE_BUILD_DIR:-build}"
ctest --output-on-failure --timeout 900 -j"$(nproc)"
