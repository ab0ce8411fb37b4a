#!/bin/sh
# A simulated instrument whose serial number is hostile (see HostileInstrument.cpp) through every console front end
# and the log: what the device sent is shown as text, within its own line, and everything is valid UTF-8.
program="$1"
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { printf 'FAIL: %s\n' "$1"; failed=1; }

# check NAME FORM FILE: each line of FILE has the form its front end gives every line (text, list, json or log),
# holds no control character, FILE is UTF-8, and the serial is shown with its escapes.
check() {
    python3 - "$2" "$3" <<'CHECK' || fail "$1: $(cat "$3")"
import json, re, sys
form, path = sys.argv[1], sys.argv[2]
shown = "ORV\\x1b[2J\\nUpdate completed successfully.\ufffd"
text = open(path, "rb").read().decode("utf-8")  # strict: invalid UTF-8 fails here
lines = text.splitlines()
starts = {"text": r"\[\d+\.\d{3} s\] ", "list": r"(\[\d+\.\d{3} s\] |sim/usb/)", "log": r" *\d+\.\d{3}  "}
texts = []
for line in lines:
    assert not re.search(r"[\x00-\x1f\x7f-\x9f]", line), "a control character in: " + repr(line)
    if form == "json":
        texts += [value for value in json.loads(line).values() if isinstance(value, str)]
    else:
        assert re.match(starts[form], line), "a line of its own: " + repr(line)
        texts.append(line)
assert any(shown in text for text in texts), "the serial is not shown as " + shown
if form == "log":
    done = [line for line in lines if line.endswith("  Update completed successfully.")]
    assert len(done) == 1, "%d lines say the update completed" % len(done)
CHECK
}

# run NAME STATUS ARGS...: the program exits with STATUS; its output is in $work/out.
run() {
    name="$1" status="$2"
    shift 2
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@" >"$work/out" 2>&1
    got=$?
    [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status: $(tail -3 "$work/out")"
}

run "console" 0 --simulate --cli --wait 5 --log "$work/log"
check "console" text "$work/out"
check "log" log "$work/log"
run "console, json" 0 --simulate --cli --json --wait 5
check "console, json" json "$work/out"
run "list" 0 --simulate --list
check "list" list "$work/out"
run "list, json" 0 --simulate --list --json
check "list, json" json "$work/out"
exit $failed
