#!/usr/bin/env bash
# Builds the tool if needed, opens its window on a virtual display during an update of a simulated instrument and
# writes a picture of it to docs/window.png. The instrument never answers the start of the transfer, so the
# window stays at "Sending update..." long enough for the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${ORVANE_BUILD_DIR:-build}"
output="docs/window.png"

if [ "${1:-}" != "--on-display" ]; then
    [ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_dir" -j"$(nproc)" --target orvane-update
    mkdir -p docs
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --on-display
fi

# On the virtual display there is no window manager: the window has no frame and stands alone on a black screen,
# so trimming the black away leaves the window. (The real ImageMagick, in case a wrapper shadows convert.)
convert=/usr/bin/convert
screen=$(mktemp --suffix=.png)
"$build_dir/app/orvane-update" --simulate=no-answer &
tool=$!
trap 'kill "$tool" 2>/dev/null || true; rm -f "$screen"' EXIT

window_box() {
    import -window root "$screen"
    "$convert" "$screen" -format "%@" info: 2>/dev/null
}
box=""
for _ in $(seq 50); do
    box=$(window_box)
    case "$box" in 0x0*|"") sleep 0.2 ;; *) break ;; esac
done
[ -n "$box" ] && [ "${box#0x0}" = "$box" ] || { echo "the window did not appear" >&2; exit 1; }
# Once the simulated instrument is connected, a click on Update (centred below the status line) starts the update,
# which stalls at the start of the transfer.
sleep 1.5
window=$(xdotool search --sync --onlyvisible --name "Pelko Orvane OS Update" | head -1)
xdotool mousemove --window "$window" "$(( ${box%%x*} / 2 ))" 246 click 1
sleep 3
box=$(window_box)
"$convert" "$screen" -crop "$box" +repage "$output"
echo "wrote $output ($box)"
