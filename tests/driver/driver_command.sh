#!/bin/sh
# orvane-driver and the carried installer as installers and package scripts use them: the exit status is the
# function's result and the trace comes on standard output. They run as nobody, pointed at a store, a rules
# directory and a sysfs tree of the test's own: root would ignore those and work on the system's. Installing and
# removing as root are tested inside the test program, which gives the platform its places.
#   driver_command.sh ORVANE-DRIVER INF INSTALLER LIBRARY-OF-THE-EXPORTS
. "$(dirname "$0")/../support/as_user.sh"
trap 'rm -rf "$shared"' EXIT
program=$(share "$1" "$4")
package=$(share "$2")
installer=$(share "$3")
work="$shared"
failed=0

fail() { echo "FAIL: $1"; failed=1; }

mkdir -p "$work/sys/bus/usb/devices"
in_test_places() {
    as_user env ORVANE_DRIVER_STORE="$work/store" ORVANE_UDEV_RULES_DIR="$work/rules" ORVANE_SYSFS="$work/sys" "$@"
}

# expect STATUS OUTPUT ARGUMENT...
expect() {
    want_status=$1
    want_output=$2
    shift 2
    output=$(in_test_places "$program" "$@")
    status=$?
    [ "$status" -eq "$want_status" ] || fail "$*: exited with $status, not $want_status"
    [ "$output" = "$want_output" ] || fail "$*: printed: $output"
}

expect 5 "" dummy
expect 1 "Installed version of velmorwinusb.inf: 01-01-1900, Packaged version: 03-09-2024" \
    version-check winusb 09/03/2024
expect 6 "Unable to format wstring 2024-09-03 to date time" version-check cd 2024-09-03
expect 6 "Unable to format wstring 1/1/99999 to date time" version-check cd 1/1/99999
expect 0 "Rescanning PnP devices..." rescan

for args in "" "version-check" "version-check winusb" "version-check nope 09/03/2024" "remove" "remove cd now" \
    "install-inf" "rescan now" "frobnicate"; do
    # shellcheck disable=SC2086 # the words are the arguments
    "$program" $args 2>/dev/null
    status=$?
    [ "$status" -eq 64 ] || fail "'$args': exited with $status, not 64"
done
"$program" --help | grep -q "version-check winusb|usb64|cd DATE" || fail "--help does not show the commands"

expect 6 "Process is not elevated to administrator, which is required for this function. Aborting" \
    install-inf "$package"
output=$(in_test_places "$installer")
status=$?
[ "$status" -eq 6 ] || fail "the installer as nobody: exited with $status, not 6"
echo "$output" | grep -q "^Process is not elevated to administrator" || fail "the installer as nobody: $output"
[ ! -e "$work/store" ] && [ ! -e "$work/rules" ] || fail "the installer as nobody changed the store"

exit $failed
