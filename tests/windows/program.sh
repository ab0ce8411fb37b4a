#!/usr/bin/env bash
# The program under Wine, on the display the caller gives (Wine makes every window, hidden ones and the toolkit's
# timers included, through it): the console program's exit statuses and output (the driver's installation
# included), then the window: the carried
# versions, a whole update of a simulated instrument started by a click on Update, and the box about an instrument
# that another program holds. The window's text is read from the screen with tesseract. A picture of the window
# after the update is left at PICTURE.
#   program.sh WINDOW_EXE CONSOLE_COM PICTURE WINE_COMMAND...
set -u
window_program=$1 console_program=$2 picture=$3
shift 3
wine=("$@")
failed=0
work=$(mktemp -d)
tool=""
finish() {
    [ -n "$tool" ] && kill "$tool" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

fail() { echo "FAIL: $1"; failed=1; }

# run NAME STATUS TEXT ARGS...: the console program exits with STATUS and its last line contains TEXT.
run() {
    local name="$1" status="$2" text="$3"
    shift 3
    timeout 120 "${wine[@]}" "$console_program" "$@" >"$work/out" 2>&1
    local got=$?
    [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status: $(tail -3 "$work/out")"
    tail -1 "$work/out" | grep -qF -- "$text" || fail "$name: last line is not '$text': $(tail -1 "$work/out")"
}

run "check image" 0 "OS v1.36 (version 136, build 364)" --check-image
run "version" 0 "orvane-update build 245, carrying Pelko Orvane OS v1.36 (build 364)" --version
run "list without an instrument" 3 "No instrument is present." --list
# The carried installer, written out, held and started as administrator (Wine asks nobody), installs the INF.
run "install driver" 0 "The access package is installed." --install-driver
run "simulated update" 0 '{"kind":"result","status":0,' --simulate --cli --json
jq -e . "$work/out" >/dev/null || fail "simulated update: the output is not JSON lines: $(head -3 "$work/out")"
[ "$(grep -c '"kind":"result"' "$work/out")" -eq 1 ] || fail "simulated update: not exactly one result line"

# The window's text as tesseract reads it: the picture enlarged, its red channel alone, so that the white text and
# the build's dim red both stand out from the red ground; the build's corner is read on its own.
read_window() {
    import -window "$1" "$work/window.png" 2>/dev/null || return 1
    local ink=(-channel R -separate -normalize -bordercolor white -border 20)
    convert "$work/window.png" -resize 400% "${ink[@]}" "$work/whole.png" &&
        convert "$work/window.png" -gravity southeast -crop 80x30+0+0 +repage -resize 400% "${ink[@]}" \
            "$work/corner.png" &&
        tesseract "$work/whole.png" - --psm 11 2>/dev/null &&
        tesseract "$work/corner.png" - --psm 7 2>/dev/null
}

# wait_for_text WINDOW SECONDS PATTERN: true once the window shows text matching the extended regex.
wait_for_text() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt "$deadline" ]; do
        read_window "$1" >"$work/text" && grep -qE "$3" "$work/text" && return 0
        sleep 0.5
    done
    return 1
}

# find_window NAME: the id of the first window with that title, waiting up to 60 s.
find_window() { timeout 60 xdotool search --sync --name "^$1\$" 2>/dev/null | head -1; }

# click WINDOW X Y: a click at a place given as arithmetic on the window's WIDTH and HEIGHT.
click() {
    local WIDTH HEIGHT X Y SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --window "$1" $(($2)) $(($3)) click 1
}

# This Wine prefix has no access driver installed: the start-up check offers to install it, in a box with the
# window's title and No at its bottom right. No.
decline_driver_offer() {
    local offer="" deadline=$((SECONDS + 10))
    while [ -z "$offer" ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.2
        offer=$(xdotool search --name "^Pelko Orvane OS Update\$" 2>/dev/null | grep -vx "$1" | head -1)
    done
    [ -n "$offer" ] || { fail "the start-up driver check offered no driver"; return; }
    click "$offer" "WIDTH - 48" "HEIGHT - 17"
    sleep 1
}

"${wine[@]}" "$window_program" --simulate >"$work/window.log" 2>&1 &
tool=$!
window=$(find_window "Pelko Orvane OS Update")
if [ -z "$window" ]; then
    fail "window: it did not appear"
else
    wait_for_text "$window" 30 'v1\.36' || fail "window: the carried version v1.36 is not shown: $(cat "$work/text")"
    grep -qE 'b245' "$work/text" || fail "window: the build b245 is not shown: $(cat "$work/text")"
    decline_driver_offer "$window"
    # Update stands centred at the bottom of the window.
    click "$window" "WIDTH / 2" "HEIGHT - 35"
    wait_for_text "$window" 60 'Update completed successfully' ||
        fail "window: the update did not complete: $(cat "$work/text")"
    grep -qE '\bDone\b' "$work/text" || fail "window: the button does not read Done: $(cat "$work/text")"
    cp "$work/window.png" "$picture"
fi
kill "$tool" 2>/dev/null
wait "$tool" 2>/dev/null
tool=""

# The box about a held instrument waits until the driver offer is answered.
"${wine[@]}" "$window_program" --simulate=busy >"$work/busy.log" 2>&1 &
tool=$!
window=$(find_window "Pelko Orvane OS Update")
[ -n "$window" ] && decline_driver_offer "$window"
[ -n "$(find_window "Unable To Contact Pelko Orvane")" ] ||
    fail "busy: the box about an instrument held elsewhere did not appear"

exit $failed
