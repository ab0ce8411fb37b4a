#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $ORVANE_FUZZ_BUILD_DIR), writes their seed corpora and
# runs each target for SECONDS seconds, one after the other. Further arguments go to every libFuzzer run (for
# example -runs=10000000). What a run learns stays in build-fuzz/fuzz/corpus; a crashing input is written beside
# it as fuzz_<target>-crash-<hash>, and the script fails.
#   scripts/fuzz.sh SECONDS [LIBFUZZER ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
    echo "usage: $0 SECONDS [libFuzzer arguments...]" >&2
    exit 2
fi
seconds="$1"
shift
build_dir="${ORVANE_FUZZ_BUILD_DIR:-build-fuzz}"
targets=(frame image probe inf)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
    -DORVANE_TESTS=OFF -DORVANE_BENCHMARKS=OFF ${ORVANE_WERROR:+-DORVANE_WERROR="$ORVANE_WERROR"} >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orvane_fuzz_seeds "${targets[@]/#/fuzz_}"

# Recording allocation stacks and a long quarantine make each run 1.6 times slower; overflows are caught without
# them, and ASAN_OPTIONS set by the caller wins.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}"
out="$build_dir/fuzz"
"$out/orvane_fuzz_seeds" "$out/seeds"
for target in "${targets[@]}"; do
    echo "== fuzz_$target: $seconds s"
    mkdir -p "$out/corpus/$target"
    "$out/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/fuzz_$target-" \
        "$@" "$out/corpus/$target" "$out/seeds/$target"
done
