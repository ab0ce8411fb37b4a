#!/usr/bin/env bash
# Fails when a test run skipped a test that .ci/allowed-skips does not name: an unexpected skip is a test that has
# quietly stopped running. Each argument is a build directory, whose last ctest run ctest keeps in its log, or the
# saved output of test programs run by hand. Every skip is listed, allowed or not.
#   scripts/check-skips.sh BUILD_DIR|LOG...
set -euo pipefail
cd "$(dirname "$0")/.."
allowed=.ci/allowed-skips

patterns=()
while read -r pattern _; do
    [ -n "$pattern" ] && [ "${pattern:0:1}" != "#" ] && patterns+=("$pattern")
done < "$allowed"

is_allowed() {
    local pattern
    for pattern in "${patterns[@]}"; do
        # shellcheck disable=SC2053 # the pattern is a glob on purpose
        [[ "$1" == $pattern ]] && return 0
    done
    return 1
}

status=0
for source in "$@"; do
    log="$source"
    [ -d "$source" ] && log="$source/Testing/Temporary/LastTest.log"
    if [ ! -f "$log" ]; then
        echo "check-skips: no test log at $log" >&2
        status=1
        continue
    fi
    # GoogleTest writes "FILE:LINE: Skipped", the reason on the next line, then "[  SKIPPED ] NAME (TIME)".
    while IFS=$'\t' read -r name why; do
        if is_allowed "$name"; then
            echo "check-skips: $source: $name skipped, as allowed: $why"
        else
            echo "check-skips: $source: $name skipped, NOT ALLOWED: $why" >&2
            status=1
        fi
    done < <(awk '/: Skipped$/ { getline why } /^\[  SKIPPED \] [^ ]+ \(/ { print $4 "\t" why }' "$log" | sort -u)
done
exit $status
