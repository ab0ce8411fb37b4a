#!/usr/bin/env bash
# The tests that run programs as another user, with the clone behind a folder that only root may enter, as a clone
# in /root is. In a mount namespace of their own, the clone's parent folder is replaced by a 0700 one that holds the
# clone alone, at the same place: the build runs as it is, without a copy or a second build, and its test log is
# left as the full run wrote it. Run as a user, the tests switch no user: nothing to do.
#   scripts/test-closed-clone.sh
set -euo pipefail
cd "$(dirname "$0")/.."
clone=$(pwd -P)
build=$(cd "${ORVANE_BUILD_DIR:-build}" && pwd -P)
tests='^(driver_command|app_command_line|LinuxDriverTest\..*|LinuxDriverPathsTest\..*)$'

if [ "$(id -u)" -ne 0 ]; then
    echo "test-closed-clone: as a user the tests switch no user; nothing to do" >&2
    exit 0
fi
case "$build/" in
"$clone"/*) ;;
*) echo "test-closed-clone: the build $build lies outside the clone $clone" >&2; exit 1 ;;
esac
[ "$(dirname "$clone")" != / ] || { echo "test-closed-clone: the clone lies in /" >&2; exit 1; }

# shellcheck disable=SC2016 # expanded inside
exec unshare --mount --propagation private bash -c '
    set -euo pipefail
    clone="$1" build="$2" tests="$3"
    exec 3<"$clone"
    mount -t tmpfs -o mode=0700 none "$(dirname "$clone")"
    mkdir "$clone"
    mount --no-canonicalize --bind /proc/self/fd/3 "$clone"
    mkdir -p "$build/Testing"
    mount -t tmpfs none "$build/Testing"
    ctest --test-dir "$build" --output-on-failure --timeout 900 -R "$tests"
' closed-clone "$clone" "$build" "$tests"
