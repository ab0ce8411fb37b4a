#!/usr/bin/env bash
# Builds the tool if needed, opens its window on a virtual display and writes a picture of it to docs/window.png.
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
"$build_dir/app/orvane-update" &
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
# The window may be mapped before its contents are drawn: take the picture again once it has settled.
sleep 1
box=$(window_box)
"$convert" "$screen" -crop "$box" +repage "$output"
echo "wrote $output ($box)"
