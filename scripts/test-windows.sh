#!/usr/bin/env bash
# The Windows side: builds wxWidgets, libusb and what they need for Windows (scripts/windows-deps.sh, cached
# outside the clone), cross-builds the program, the driver tools and the tests with mingw-w64 into build-win/ (or
# $ORVANE_WINDOWS_BUILD_DIR) and runs the tests under Wine, in a Wine prefix inside that build directory, on a
# virtual display (Wine makes every window through X, the hidden ones behind timers too). Installs what it needs
# first. Prints how long each part took.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${ORVANE_WINDOWS_BUILD_DIR:-build-win}"

# The prefix and the quiet settings are the ones the build's emulator uses (cmake/mingw-w64-x86_64.cmake).
wine=(env WINEPREFIX="$PWD/$build_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
unset DISPLAY WAYLAND_DISPLAY

part_start=$SECONDS
part() {
    echo "test-windows: $1 took $((SECONDS - part_start)) s"
    part_start=$SECONDS
}

# The prefix's server outlives the programs by a few seconds unless told to go.
stop_wine() { [ -d "$build_dir/wineprefix" ] && "${wine[@]}" /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

# Debian's GoogleTest sources come with the googletest package; the build compiles them for Windows. The window's
# test reads the screen with tesseract and checks JSON with jq; makensis makes the setup program.
bash scripts/setup.sh cmake make ccache pkg-config g++-mingw-w64-x86-64-posix wine64 googletest \
    xvfb xauth imagemagick xdotool tesseract-ocr jq nsis
part "installing"

deps=$(bash scripts/windows-deps.sh)
part "the libraries for Windows"

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_WINDOWS_DEPS="$deps" -DORVANE_BENCHMARKS=OFF ${ORVANE_WERROR:+-DORVANE_WERROR="$ORVANE_WERROR"} >/dev/null
part "configuring"

# A new prefix reports its creation and the 32-bit parts it lacks, which these 64-bit programs do not need. An
# existing one brings itself up to date when a program starts.
if [ ! -d "$build_dir/wineprefix" ] && ! boot=$("${wine[@]}" /usr/lib/wine/wine64 wineboot --init 2>&1); then
    echo "$boot"
    exit 1
fi
part "starting the Wine prefix"

cmake --build "$build_dir" -j"$(nproc)"
part "building"

(cd "$build_dir" && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure --timeout 900)
# A skipped test says why; under Wine that is where its SetupAPI falls short of Windows.
awk '/: Skipped$/ { getline why } /^\[  SKIPPED \] [^ ]+ \(/ { print "test-windows: skipped " $4 ": " why }' \
    "$build_dir/Testing/Temporary/LastTest.log"
part "testing under Wine"
