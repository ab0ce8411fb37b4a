#!/bin/sh
# The program without a display: --check-image still reports the carried image, and opening the window ends with a
# one-line explanation and a failure code instead of the toolkit's own complaint.
program="$1"
failed=0

fail() { echo "FAIL: $1"; failed=1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --check-image) || fail "--check-image exited with $?"
[ "$out" = "Carried OS image: 2076968 bytes, OS v1.36 (version 136, build 364)" ] || fail "--check-image printed: $out"

# No display named at all, and a display that nobody serves.
expect_desktop_message() {
    if out=$(env -u WAYLAND_DISPLAY "$@" "$program" 2>&1); then
        fail "$*: exited with 0"
    fi
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$*: printed more than one line: $out"
    case "$out" in
        "orvane-update needs a desktop"*) ;;
        *) fail "$*: printed: $out" ;;
    esac
}
expect_desktop_message -u DISPLAY
expect_desktop_message DISPLAY=:987

exit $failed
