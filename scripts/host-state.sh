#!/usr/bin/env bash
# What the tests must leave as they found it on the machine that runs them: the driver tools' package store, the
# udev rules and the USB devices' authorized switches.
#   scripts/host-state.sh save FILE    notes their state in FILE
#   scripts/host-state.sh check FILE   fails, showing the difference, when their state is no longer the one in FILE
set -euo pipefail

state() {
    local place switch
    for place in /var/lib/orvane-update /etc/udev/rules.d; do
        if [ -e "$place" ]; then
            find "$place" -printf '%p %y %m %U:%G %s %T@ %l\n' | sort
            find "$place" -type f -exec sha256sum {} + | sort
        else
            echo "$place absent"
        fi
    done
    for switch in /sys/bus/usb/devices/*/authorized; do
        [ ! -e "$switch" ] || echo "$switch $(cat "$switch")"
    done
}

case "${1:-}" in
save) state >"$2" ;;
check)
    if ! state | diff -u "$2" - >&2; then
        echo "host-state: the tests changed the machine's package store, udev rules or USB switches (above)" >&2
        exit 1
    fi
    echo "host-state: the package store, the udev rules and the USB switches are as they were"
    ;;
*) echo "usage: scripts/host-state.sh save|check FILE" >&2; exit 2 ;;
esac
