#!/bin/sh
# --install-driver run by root: the program starts the installer itself, without pkexec, and lets nothing of its
# caller's environment choose what it runs or where: not ORVANE_ELEVATE, not a pkexec first in PATH, not TMPDIR (a
# folder that another user may change, who could swap the installer root then runs), not the ORVANE_* places.
# It runs in a mount namespace of its own (for a user, in a user namespace, where that user is root) over stand-ins
# for the system's package store, udev rules and sysfs, with the instrument plugged in; /run is a stand-in too, so
# that no udev of the system hears of it. Skipped (77) where no such namespace can be made.
#   install_driver_as_root.sh ORVANE-UPDATE
program="$1"

if [ "$2" != --inside ]; then
    namespace="unshare --mount --propagation private"
    [ "$(id -u)" -eq 0 ] || namespace="unshare --map-root-user --mount --propagation private"
    if ! $namespace true 2>/dev/null; then
        echo "SKIPPED: no mount namespace can be made here ($namespace)"
        exit 77
    fi
    work=$(mktemp -d)
    $namespace sh "$0" "$program" --inside "$work"
    status=$?
    rmdir "$work" # what the test wrote went into a file system of the namespace's
    exit $status
fi

work="$3"
failed=0
fail() { echo "FAIL: $1"; failed=1; }

# The system's places, over layers that keep the real ones as they are; the folders may not even exist there.
mount -t tmpfs none "$work" || exit 1
for dir in /etc /var/lib; do
    mkdir -p "$work/upper$dir" "$work/layer$dir"
    mount -t overlay overlay -o "lowerdir=$dir,upperdir=$work/upper$dir,workdir=$work/layer$dir" "$dir" || exit 1
done
mkdir -p /etc/udev/rules.d /var/lib/orvane-update || exit 1
for dir in /etc/udev/rules.d /var/lib/orvane-update /sys /run; do
    mount -t tmpfs none "$dir" || exit 1
done
device=/sys/bus/usb/devices/1-1
mkdir -p "$device"
for attribute in idVendor=2b4e idProduct=0025 bcdDevice=0100 bDeviceClass=ff bDeviceSubClass=00 \
    bDeviceProtocol=00 authorized=1 serial=ORV-0042 uevent=; do
    echo "${attribute#*=}" >"$device/${attribute%%=*}"
done

# The caller's environment: an elevation program and a pkexec of its choice (the system's too, were there one),
# its own places, and a temporary folder that another user may change.
printf '#!/bin/sh\necho "$0 $*" >>"%s/elevated"\n' "$work" >"$work/elevate"
chmod 755 "$work/elevate"
mkdir "$work/bin" && cp "$work/elevate" "$work/bin/pkexec"
[ ! -e /usr/bin/pkexec ] || mount --bind "$work/elevate" /usr/bin/pkexec || exit 1
mkdir -m 777 "$work/users-tmp"
chown 65534:65534 "$work/users-tmp" 2>/dev/null # in a user namespace there is nobody else
before=$(stat -c %y "$work/users-tmp")

env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$work/users-tmp" ORVANE_ELEVATE="$work/elevate" PATH="$work/bin:$PATH" \
    ORVANE_DRIVER_STORE="$work/store" ORVANE_UDEV_RULES_DIR="$work/rules" ORVANE_SYSFS="$work/sys" \
    "$program" --install-driver >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "exit status $status, not 0: $(cat "$work/out")"
[ "$(tail -1 "$work/out")" = "The access package is installed." ] || fail "printed: $(cat "$work/out")"
grep -qx "Added oem0.inf" "$work/out" || fail "the installer's trace: $(cat "$work/out")"
[ ! -e "$work/elevated" ] || fail "an elevation program ran: $(cat "$work/elevated")"
[ "$(stat -c %y "$work/users-tmp")" = "$before" ] && [ -z "$(ls -A "$work/users-tmp")" ] ||
    fail "something was written to TMPDIR"
[ ! -e "$work/store" ] && [ ! -e "$work/rules" ] || fail "the places of the environment were used"
[ "$(ls /var/lib/orvane-update/inf 2>&1)" = "$(printf 'oem0.inf\noem0.inf.source')" ] ||
    fail "the store holds: $(ls /var/lib/orvane-update/inf 2>&1)"
[ -s /etc/udev/rules.d/60-orvane-oem0.rules ] || fail "no rule: $(ls /etc/udev/rules.d 2>&1)"
[ "$(cat "$device/authorized")" = 1 ] && [ "$(cat "$device/uevent")" = add ] ||
    fail "the instrument is not on and announced: $(cat "$device/authorized" "$device/uevent")"
exit $failed
