#!/bin/sh
# The program on the command line, without a display: each front end's exit status and output, the JSON lines,
# the frame log, Ctrl-C, and the one-line explanation when the window cannot open. The second argument is the OS
# image the program carries, so that a copy of the program can carry it damaged.
#   command_line.sh ORVANE-UPDATE CARRIED-OS-IMAGE LIBRARY-OF-THE-DRIVER-EXPORTS
program="$1"
carried_image="$2"
library="$3"
exe="$program"
failed=0
work=$(mktemp -d)
. "$(dirname "$0")/../support/as_user.sh"
trap 'rm -rf "$work" "$shared"' EXIT

fail() { echo "FAIL: $1"; failed=1; }

# The computer's USB, for the runs that do not simulate it: umockdev stands in for sysfs and the device nodes with
# an empty bus, so that no device of the machine's is seen, nor updated. A run takes it with usb="$no_usb".
mkdir -p "$work/no-usb/sys" "$work/no-usb/dev"
no_usb="env UMOCKDEV_DIR=$work/no-usb umockdev-wrapper"
usb=

# run NAME STATUS TEXT ARGS...: the program exits with STATUS and its last line contains TEXT.
run() {
    name="$1" status="$2" text="$3"
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY $usb "$exe" "$@" >"$work/out" 2>&1
    got=$?
    [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status: $(tail -3 "$work/out")"
    tail -1 "$work/out" | grep -qF -- "$text" || fail "$name: last line is not '$text': $(tail -1 "$work/out")"
}

run "check image" 0 "Carried OS image: 2076968 bytes, OS v1.36 (version 136, build 364)" --check-image
run "version" 0 "orvane-update build 245, carrying Pelko Orvane OS v1.36 (build 364)" --version
run "help" 0 "interrupted with Ctrl-C" --help
grep -q "unplug-during-transfer: " "$work/out" || fail "help does not list the simulated faults"
awk 'length > 80 { print "FAIL: help: a line is wider than 80 columns: " $0; bad = 1 } END { exit bad }' "$work/out" ||
    failed=1

# Command lines that are refused, and why: a value missing or out of range, an option that the chosen mode would
# silently ignore.
while IFS='|' read -r name text args; do
    # shellcheck disable=SC2086 # the arguments are words
    run "$name" 2 "$text" $args
done <<'TABLE'
unknown option|unknown option '--frobnicate'|--frobnicate
unknown fault|unknown fault 'gremlins'|--simulate=gremlins
wait of zero|--wait needs a number of seconds from 1 to 86400|--cli --wait 0
wait beyond a day|--wait needs a number of seconds from 1 to 86400|--cli --wait 86401
wait of letters|--wait needs a number of seconds from 1 to 86400|--cli --wait abc
wait without a value|--wait needs a value|--cli --wait
wait with an empty value|--wait needs a value|--cli --wait=
restart wait of letters|--restart-wait needs a number of seconds from 1 to 86400|--cli --restart-wait=1x
log without a value|--log needs a value|--cli --log
two modes|choose one of|--cli --list
json with the window|--json goes with|--json
json with the simulated window|--json goes with|--simulate --json
wait with the window|--wait goes with --cli|--wait 5
wait with the list|--wait goes with --cli|--list --wait 5
restart wait with the window|--restart-wait goes with --cli|--simulate --restart-wait 5
log with the window|--log goes with --cli|--log /tmp/never-written.log
log with the image check|--log goes with --cli|--check-image --log /tmp/never-written.log
TABLE
[ -e /tmp/never-written.log ] && fail "a refused command line wrote its log"

run "update" 0 "The Pelko Orvane now runs the carried OS." --simulate --cli --wait 5
grep -q "Connected: Pelko Orvane, serial ORV2-004711." "$work/out" || fail "update: the serial is not shown"
run "the longest waits" 0 "The Pelko Orvane now runs the carried OS." --simulate --cli --wait 86400 \
    --restart-wait=86400
run "held elsewhere" 4 "appears to be in use by another application" --simulate=busy --cli --wait 5
run "no permission" 4 "Unable to open device: Permission denied. Without permission" --simulate=no-permission --cli --wait 5

# A failed update ends with the engine's reason and what the instrument's state means for the user.
update_mode="The instrument stays in its update mode: re-connect it if it is not, and run the update again to finish it."
while IFS='|' read -r fault text; do
    run "$fault" 1 "$text" --simulate="$fault" --cli --wait 5
done <<TABLE
unplug-during-transfer|The update failed: Lost contact with instrument. $update_mode
refused-block|The update failed: Instrument refused data block 3 (status 1). $update_mode
wrong-build|The update failed: Update seems to have failed. Pelko Orvane has version 136, build 999. The instrument does not run the carried OS after its restart: run the update again; if it fails the same way, contact Pelko Keyboards.
stays-in-os|The update failed: Synth is still not in update mode after reboot. The instrument still runs its own OS: re-connect it and try again.
TABLE
run "broken answers" 1 "its versions could not be read within 2 s" --simulate=broken-check-value --cli --wait 2
# An instrument that was there, though only until it was asked its versions, is no missing instrument.
run "unplugged before its versions" 1 \
    "Orvane was found, but its versions could not be read within 2 s: Lost contact with instrument. Re-connect it" \
    --simulate=unplug-on-connect --cli --wait 2
usb="$no_usb"
run "no instrument" 3 "No Pelko Orvane appeared within 1 s." --cli --wait 1
usb=
run "stalled request" 1 \
    "did not answer: Device did not answer its identification: Broken pipe (vendor request 5, OS build)" \
    --simulate=stalls-request --cli --wait 5

# Another device of the maker that cannot be opened or read decides nothing: the instrument alone does, whether
# it is absent, present, or restarting in the middle of the update when the other device is plugged in.
for another in another-busy another-no-permission another-incomplete; do
    run "$another, no instrument" 3 "No Pelko Orvane appeared within 1 s." \
        --simulate=no-instrument,$another --cli --wait 1
    grep -q "(product id 0x0026) is not the Pelko Orvane and is left alone" "$work/out" ||
        fail "$another, no instrument: the other device is not mentioned"
    run "$another, instrument" 0 "The Pelko Orvane now runs the carried OS." --simulate=$another --cli --wait 5
    run "$another, plugged in during the update" 0 "The Pelko Orvane now runs the carried OS." \
        --simulate=$another,another-on-restart --cli --wait 5
done

# --wait bounds only the wait for the instrument to appear: a restart takes longer than one second, every time.
for i in 1 2 3 4 5 6 7 8 9; do
    run "short wait, run $i" 0 "The Pelko Orvane now runs the carried OS." --simulate --cli --wait 1
done
run "short wait given with =" 0 "The Pelko Orvane now runs the carried OS." --simulate --cli --wait=1
# Each reboot has a bound of its own, and the result stays the last line although the instrument comes back.
run "short restart wait" 1 "did not come back from its reboot within 1 s. $update_mode" --simulate=slow-reboot --cli \
    --restart-wait 1


# --install-driver with stand-ins for pkexec, run as nobody (root starts the installer itself, and takes no
# elevation program from the environment: tests/app/install_driver_as_root.sh). Each stand-in notes that it ran and
# exits as pkexec does after the installer (0, 4, 6) or without running it.
users_program=$(share "$program" "$library")
mkdir "$shared/marks" && chmod 777 "$shared/marks" # where the stand-ins, run as nobody, note their runs
for status in 0 4 6 126 127; do
    printf '#!/bin/sh\necho "$@" >>"%s/marks/elevated"\nexit %s\n' "$shared" "$status" >"$shared/elevate-$status"
    chmod 755 "$shared/elevate-$status"
done
install_driver() {
    name="$1" status="$2" text="$3" elevation="$4"
    rm -f "$shared/marks/elevated"
    as_user env -u DISPLAY -u WAYLAND_DISPLAY ORVANE_ELEVATE="$shared/elevate-$elevation" "$users_program" \
        --install-driver >"$work/out" 2>&1
    got=$?
    [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status: $(cat "$work/out")"
    [ "$(cat "$work/out")" = "$text" ] || fail "$name: printed: $(cat "$work/out")"
    grep -q "/Velmor USB Driver v4.08 Setup.exe\$" "$shared/marks/elevated" ||
        fail "$name: the installer was not handed over"
}
install_driver "installed" 0 "The access package is installed." 0
install_driver "restart needed" 6 "The access package is installed; it takes effect after a restart." 4
install_driver "installer failed" 1 "The driver installer failed with status 6." 6
install_driver "prompt dismissed" 7 "The driver installer did not run: the password prompt was dismissed." 126
install_driver "not authorized" 7 \
    "The driver installer did not run: the authorization was refused, or the installer could not be run as root." 127

# pkexec is started by its full path: one first in PATH is not.
mkdir "$shared/bin" && cp "$shared/elevate-0" "$shared/bin/pkexec" && rm -f "$shared/marks/elevated"
as_user env -u DISPLAY -u WAYLAND_DISPLAY PATH="$shared/bin:$PATH" "$users_program" --install-driver >"$work/out" 2>&1
[ $? -eq 7 ] || fail "pkexec in PATH: $(cat "$work/out")"
[ ! -e "$shared/marks/elevated" ] || fail "the pkexec first in PATH ran"

run "list" 0 "An instrument is present." --simulate --list
grep -q "^sim/usb/001/001  Pelko Orvane  serial ORV2-004711  product id 0x0025  mode 0  running OS  OS v1.20 b300" \
    "$work/out" || fail "list: $(cat "$work/out")"
run "list, held elsewhere" 4 \
    "another program holds it: Device already opened by another application. Please make sure" --simulate=busy --list
grep -q "product id 0x0025 .*(Device already opened by another application)" "$work/out" ||
    fail "list, held elsewhere: $(cat "$work/out")"
run "list, no permission" 4 "may not be opened: Unable to open device: Permission denied. Without permission" \
    --simulate=no-permission --list
run "list, stalled request" 1 "did not answer: Device did not answer its identification: Broken pipe" \
    --simulate=stalls-request --list
run "list, another device held elsewhere" 0 "An instrument is present." --simulate=another-busy --list
grep -q "product id 0x0026 .*(Device already opened by another application)" "$work/out" ||
    fail "list, another device: $(cat "$work/out")"
run "list, only another device held elsewhere" 3 "No instrument is present." \
    --simulate=no-instrument,another-busy --list

# Scripts get one JSON object per line and nothing else.
run "json update" 0 '"kind":"result","status":0' --simulate --cli --json --wait 5
python3 -c '
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert all({"kind", "time"} <= set(line) for line in lines), "a line lacks kind or time"
assert any(line["kind"] == "progress" and line["progress"] == 100 for line in lines), "no progress of 100"
' "$work/out" || fail "json update: not one JSON object per line"
run "json list" 0 '"kind":"result","status":0' --simulate --list --json
python3 -c 'import json, sys; [json.loads(line) for line in open(sys.argv[1])]' "$work/out" || fail "json list"
run "json image" 0 '"kind":"result","status":0' --check-image --json
grep -q '"kind":"image","size":2076968,"version":136,"build":364' "$work/out" || fail "json image: $(cat "$work/out")"
run "json failure" 1 '"kind":"result","status":1' --simulate=unplug-during-transfer --cli --json --wait 5
python3 -c '
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
errors = [line["text"] for line in lines if line["kind"] == "error"]
assert "ERROR: Lost contact with instrument" in errors, errors
assert not [line for line in lines if line["kind"] != "error" and line.get("text", "").startswith("ERROR: ")]
assert lines[-1]["text"].startswith("The update failed: Lost contact with instrument. The instrument stays"), lines[-1]
' "$work/out" || fail "json failure: errors are not of their own kind, or the result lacks the reason"

# The log holds every frame of the update: 43 blocks of the carried image, each acknowledged. Each run begins
# with a line that names it; the instrument follows once it is connected.
run "log" 0 "The Pelko Orvane now runs the carried OS." --simulate --cli --wait 5 --log "$work/log"
header='^ *[0-9.]+  === [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}: orvane-update build 245 \(version 111\), carrying Pelko Orvane OS v1\.36 \(build 364\)$'
head -1 "$work/log" | grep -qE "$header" || fail "log: the first line is no header: $(head -1 "$work/log")"
grep -q "Connected: Pelko Orvane, serial ORV2-004711." "$work/log" || fail "log: the instrument's serial is missing"
grep -q "Pelko Orvane OS (HW [0-9]*): " "$work/log" || fail "log: the instrument's versions are missing"
[ "$(grep -c '> IT CReqXfrData, ' "$work/log")" -eq 43 ] || fail "log: $(grep -c CReqXfrData "$work/log") blocks"
[ "$(grep -c '< IT CAckXfrData, ' "$work/log")" -eq 43 ] || fail "log: acknowledgements missing"
grep -q "Update completed successfully." "$work/log" || fail "log: status lines missing"
grep -q "check value bad" "$work/log" && fail "log: a frame of a good update has a bad check value"
run "log of broken answers" 1 "could not be read" --simulate=broken-check-value --cli --wait 1 --log "$work/log"
grep -q "< Ctrl CRpyVersionSpec, 23 bytes, check value bad" "$work/log" || fail "log: the broken answer is missing"
[ "$(grep -cE "$header" "$work/log")" -eq 2 ] || fail "log: the second run did not append to the first"
run "unwritable log" 2 "cannot open the log file $work/none/log: No such file or directory" --cli --log "$work/none/log"
env -u DISPLAY "$exe" --cli --log "$work/none/log" 2>/dev/null | grep -q . && fail "unwritable log: standard output is not empty"
# A log's name that leads to another file is refused, and that file is left as it was.
echo "only root may change this" >"$work/target"
ln -s "$work/target" "$work/linked.log"
run "log through a link" 2 \
    "cannot open the log file $work/linked.log: it is a symbolic link, which the log does not follow" \
    --cli --wait 1 --log "$work/linked.log"
[ "$(cat "$work/target")" = "only root may change this" ] || fail "log through a link: the file it leads to changed"

# The carried image, damaged in a copy of the program: named once, nothing is sent, and the program says so.
python3 - "$program" "$carried_image" "$work/damaged" <<'PATCH' || fail "damaged copy: the image was not found in the program"
import sys
program = bytearray(open(sys.argv[1], "rb").read())
image = open(sys.argv[2], "rb").read()
at = program.find(image[:4096])
assert at >= 0 and program.find(image[:4096], at + 1) < 0
program[at + 32 + 724] ^= 0x01  # a byte of the first section, stored as is under its checksum
open(sys.argv[3], "wb").write(program)
PATCH
chmod +x "$work/damaged"
exe="$work/damaged"
damage="The carried OS image is damaged: OS BinFile seems broken. Checksum does not match. Nothing can be sent to the instrument; please contact Pelko Keyboards."
run "damaged image, version" 0 "orvane-update build 245, carrying a damaged Pelko Orvane OS image: OS BinFile seems broken. Checksum does not match." --version
for mode in --check-image --cli; do
    run "damaged image, $mode" 5 "$damage" $mode --simulate
    [ "$(wc -l <"$work/out")" -eq 1 ] || fail "damaged image, $mode: the damage is not named once: $(cat "$work/out")"
done
exe="$program"

# Ctrl-C: at once while nothing is sent; during an update a question first, and quitting only on a second within
# five seconds. start ARGS... runs the program in the background; wait_for TEXT waits for a line of its output.
start() {
    env -u DISPLAY -u WAYLAND_DISPLAY $usb "$program" "$@" >"$work/out" 2>&1 &
    pid=$!
}
wait_for() {
    tries=0
    until grep -qF -- "$1" "$work/out"; do
        tries=$((tries + 1))
        [ $tries -lt 300 ] || { fail "Ctrl-C: '$1' never came: $(tail -3 "$work/out")"; return 1; }
        sleep 0.1
    done
}
ended_with() {
    wait "$pid"
    got=$?
    [ "$got" -eq "$1" ] || fail "Ctrl-C: exit status $got, not $1"
    tail -1 "$work/out" | grep -qF -- "$2" || fail "Ctrl-C: last line is not '$2': $(tail -1 "$work/out")"
}
question="Update is in progress. Are you sure you want to quit? Press Ctrl-C again within 5 seconds to quit."

usb="$no_usb"
start --cli --wait 30
usb=
wait_for "Waiting up to 30 s" && kill -INT $pid
ended_with 130 "Interrupted."

start --simulate=no-answer --cli --wait 5
wait_for "Freeing space for update..." && kill -INT $pid
wait_for "$question"
sleep 5.5 # a second Ctrl-C after five seconds asks again
kill -INT $pid
sleep 0.5
kill -0 $pid 2>/dev/null || fail "Ctrl-C: a second one after five seconds quit"
[ "$(grep -cF "$question" "$work/out")" -eq 2 ] || fail "Ctrl-C: the later one did not ask again"
kill -INT $pid
ended_with 130 "Interrupted: the update did not complete."

# No display named at all, and a display that nobody serves.
expect_desktop_message() {
    out=$(env -u WAYLAND_DISPLAY "$@" "$program" 2>&1)
    got=$?
    [ "$got" -eq 1 ] || fail "$*: exited with $got, not 1"
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$*: printed more than one line: $out"
    case "$out" in
        "orvane-update needs a desktop"*) ;;
        *) fail "$*: printed: $out" ;;
    esac
}
expect_desktop_message -u DISPLAY
expect_desktop_message DISPLAY=:987

exit $failed
