#!/bin/sh
# The program on the command line, without a display: each front end's exit status and output, the JSON lines,
# the frame log, and the one-line explanation when the window cannot open.
program="$1"
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $1"; failed=1; }

# run NAME STATUS TEXT ARGS...: the program exits with STATUS and its last line contains TEXT.
run() {
    name="$1" status="$2" text="$3"
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@" >"$work/out" 2>&1
    got=$?
    [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status: $(tail -3 "$work/out")"
    tail -1 "$work/out" | grep -qF -- "$text" || fail "$name: last line is not '$text': $(tail -1 "$work/out")"
}

run "check image" 0 "Carried OS image: 2076968 bytes, OS v1.36 (version 136, build 364)" --check-image
run "version" 0 "orvane-update build 245, carrying Pelko Orvane OS v1.36 (build 364)" --version
run "help" 0 "interrupted with Ctrl-C" --help
grep -q "unplug-during-transfer: " "$work/out" || fail "help does not list the simulated faults"
run "unknown option" 2 "unknown option '--frobnicate'" --frobnicate
run "unknown fault" 2 "unknown fault 'gremlins'" --simulate=gremlins
run "wait of zero" 2 "--wait needs a number of seconds" --cli --wait 0
run "two modes" 2 "choose one of" --cli --list
run "json alone" 2 "--json goes with" --json

run "update" 0 "The Pelko Orvane now runs the carried OS." --simulate --cli --wait 5
run "held elsewhere" 4 "appears to be in use by another application" --simulate=busy --cli --wait 5
run "no permission" 4 "Unable to open device: Permission denied. Without permission" --simulate=no-permission --cli --wait 5
run "cable pulled" 1 "The update failed." --simulate=unplug-during-transfer --cli --wait 5
grep -q "ERROR: Lost contact with instrument" "$work/out" || fail "cable pulled: the engine's text is missing"
run "another build" 1 "The update failed." --simulate=wrong-build --cli --wait 5
grep -q "ERROR: Update seems to have failed. Pelko Orvane has version 136, build 999" "$work/out" ||
    fail "another build: the engine's text is missing"
run "broken answers" 1 "its versions could not be read within 2 s" --simulate=broken-check-value --cli --wait 2
run "no instrument" 3 "No Pelko Orvane appeared within 1 s." --cli --wait 1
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

printf '#!/bin/sh\nexit 126\n' >"$work/refuse" && chmod +x "$work/refuse"
ORVANE_ELEVATE="$work/refuse" run "declined installer" 1 "password prompt was declined" --install-driver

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
run "json image" 0 '"kind":"image","size":2076968,"version":136,"build":364' --check-image --json

# The log holds every frame of the update: 43 blocks of the carried image, each acknowledged.
run "log" 0 "The Pelko Orvane now runs the carried OS." --simulate --cli --wait 5 --log "$work/log"
[ "$(grep -c '> IT CReqXfrData, ' "$work/log")" -eq 43 ] || fail "log: $(grep -c CReqXfrData "$work/log") blocks"
[ "$(grep -c '< IT CAckXfrData, ' "$work/log")" -eq 43 ] || fail "log: acknowledgements missing"
grep -q "Update completed successfully." "$work/log" || fail "log: status lines missing"
grep -q "check value bad" "$work/log" && fail "log: a frame of a good update has a bad check value"
run "log of broken answers" 1 "could not be read" --simulate=broken-check-value --cli --wait 1 --log "$work/log"
grep -q "< Ctrl CRpyVersionSpec, 23 bytes, check value bad" "$work/log" || fail "log: the broken answer is missing"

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
