#!/bin/sh
# orvane-driver as installers and package scripts use it: the exit status is the function's result and the trace
# comes on standard output. Installing and removing need root; the rest runs as anyone.
program="$1"
package="$2"
failed=0

fail() { echo "FAIL: $1"; failed=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVANE_DRIVER_STORE="$work/store" ORVANE_UDEV_RULES_DIR="$work/rules" ORVANE_SYSFS="$work/sys"
mkdir -p "$work/sys/bus/usb/devices"

# expect STATUS OUTPUT ARGUMENT...
expect() {
    want_status=$1
    want_output=$2
    shift 2
    output=$("$program" "$@")
    status=$?
    [ "$status" -eq "$want_status" ] || fail "$*: exited with $status, not $want_status"
    [ "$output" = "$want_output" ] || fail "$*: printed: $output"
}

expect 5 "" dummy
expect 1 "Installed version of velmorwinusb.inf: 01-01-1900, Packaged version: 03-09-2024" \
    version-check winusb 09/03/2024
expect 6 "Unable to format wstring 2024-09-03 to date time" version-check cd 2024-09-03
expect 0 "Rescanning PnP devices..." rescan

for args in "" "version-check" "version-check winusb" "version-check nope 09/03/2024" "remove" "remove cd now" \
    "install-inf" "rescan now" "frobnicate"; do
    # shellcheck disable=SC2086 # the words are the arguments
    "$program" $args 2>/dev/null
    status=$?
    [ "$status" -eq 64 ] || fail "'$args': exited with $status, not 64"
done
"$program" --help | grep -q "version-check winusb|usb64|cd DATE" || fail "--help does not show the commands"

if [ "$(id -u)" -eq 0 ]; then
    expect 0 "Removing devices ('USB\\VID_2B4E&PID_0025')
AddInfPath $package
Added oem0.inf
Checking for device with ID USB\\VID_2B4E&PID_0025" install-inf "$package"
    [ -f "$work/rules/60-orvane-oem0.rules" ] || fail "install-inf installed no rule"
    expect 2 "Installed version of velmorwinusb.inf: 03-09-2024, Packaged version: 03-09-2024" \
        version-check winusb 09/03/2024
    expect 0 "Found driver content velmorwinusb.inf in path oem0.inf
Removing devices ('USB\\VID_2B4E&PID_0025')
Removing 'oem0.inf' from PnP repository...
Successfully removed driver $(pwd)/oem0.inf" remove winusb
    [ -z "$(ls "$work/rules")" ] || fail "remove left the rule"
    expect 1 "Installed version of velmorwinusb.inf: 01-01-1900, Packaged version: 03-09-2024" \
        version-check winusb 09/03/2024
else
    expect 6 "Process is not elevated to administrator, which is required for this function. Aborting" \
        install-inf "$package"
fi

exit $failed
