#!/usr/bin/env bash
# The setup program under Wine, in a new Wine prefix of its own so that nothing that an earlier run or another test
# left there counts: a silent install, the installed console program, the Start-menu shortcut for all users and the
# entry in Apps & features; the installed program starts the driver installer the setup put beside it, and a copy of
# the program elsewhere the one it carries (STAND_IN, standing in for an installer, tells where it ran); then the
# silent uninstall as Apps & features starts it, after which nothing of the installation may remain. Prints how long
# the install and the uninstall took.
#   setup.sh SETUP_EXE STAND_IN WINE_COMMAND...
# WINE_COMMAND is the build's emulator: its own WINEPREFIX is left out. Run it on a display (xvfb-run -a).
set -u
if [ $# -lt 3 ]; then
    echo "usage: setup.sh SETUP_EXE STAND_IN WINE_COMMAND..." >&2
    exit 2
fi
setup=$1 stand_in=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
failed=0
fail() { echo "FAIL: $1"; failed=1; }

# What the installation must say about itself comes from the sources, not from the setup under test.
version=$(sed -n 's/^project(orvane_update VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
build=$(sed -n 's/.*kBuildNumber = \([0-9]*\);.*/\1/p' "$here/../../app/Product.h")
if [ -z "$version" ] || [ -z "$build" ]; then
    echo "FAIL: the version or the build number is not found in the sources"
    exit 1
fi
[ -f "$setup" ] || { echo "FAIL: no setup program at $setup"; exit 1; }

work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
overrides="mscoree,mshtml="
wine=()
for word in "$@"; do
    case "$word" in
        WINEPREFIX=*) ;;
        WINEDLLOVERRIDES=*) overrides=${word#WINEDLLOVERRIDES=} ;;
        *) wine+=("$word") ;;
    esac
done
# Wine would otherwise turn the shortcut into a menu entry of the user who runs the test.
export WINEDLLOVERRIDES="$overrides;winemenubuilder.exe=d" WINEDEBUG="${WINEDEBUG:--all}"
# The server beside the loader that the command runs.
loader=$(readlink -f "$(command -v "${wine[-1]}")")
server="$(dirname "$loader")/wineserver"
[ -x "$server" ] || server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
finish() {
    "$server" -k 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

# Seconds since START, to a tenth.
since() { awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.1f", now - start }'; }

start=$(date +%s.%N)
if ! timeout 120 "${wine[@]}" wineboot --init >"$work/boot.log" 2>&1; then
    echo "FAIL: the Wine prefix did not start: $(tail -5 "$work/boot.log")"
    exit 1
fi
echo "setup: starting the Wine prefix took $(since "$start") s"

drive_c="$WINEPREFIX/drive_c"
install_dir='C:\Program Files\Pelko\Orvane OS Update'
installed="$drive_c/Program Files/Pelko/Orvane OS Update"
pelko="$drive_c/Program Files/Pelko"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelko Orvane OS Update.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\PelkoOrvaneOSUpdate'

start=$(date +%s.%N)
timeout 300 "${wine[@]}" "$setup" /S >"$work/setup.log" 2>&1
status=$?
echo "setup: installing took $(since "$start") s"
[ "$status" -eq 0 ] || fail "install: the setup exited with $status: $(tail -3 "$work/setup.log")"

for file in orvane-update.exe orvane-update.com orvane-driver.exe orvane-driver-installer.exe velmorwinusb.inf \
    uninstall.exe; do
    [ -s "$installed/$file" ] || fail "install: $install_dir\\$file is missing"
done

# run NAME TEXT ARGS...: the installed console program exits with 0 and its output contains TEXT.
run() {
    local name=$1 text=$2
    shift 2
    timeout 120 "${wine[@]}" "$installed/orvane-update.com" "$@" >"$work/out" 2>&1
    local got=$?
    [ "$got" -eq 0 ] || fail "$name: exit status $got, not 0: $(tail -3 "$work/out")"
    grep -qF -- "$text" "$work/out" || fail "$name: no '$text' in: $(tail -3 "$work/out")"
}
if [ -f "$installed/orvane-update.com" ]; then
    run "installed --version" "orvane-update build $build" --version
    run "installed --check-image" "Carried OS image" --check-image
fi

# --install-driver of the console program in DIRECTORY (its Unix path, then its Windows path, by which it starts as
# Windows would start it), with the stand-in beside it as orvane-driver-installer.exe: what the stand-in reported,
# its path and its current directory on one line, in lower case.
report="$work/report"
install_driver_beside() {
    rm -f "$report"
    cp "$stand_in" "$1/orvane-driver-installer.exe"
    ORVANE_STAND_IN_REPORT="Z:$report" timeout 120 "${wine[@]}" "$2\\orvane-update.com" --install-driver \
        >"$work/out" 2>&1
    [ -f "$report" ] && iconv -f UTF-16LE -t UTF-8 "$report" | tr '\n' ' ' | tr 'A-Z' 'a-z'
}
if [ -f "$installed/orvane-driver-installer.exe" ]; then
    cp "$installed/orvane-driver-installer.exe" "$work/installer.exe"
    # The installed program starts the one the setup put beside it, where only administrators may write, in place,
    # and in System32.
    expected="${install_dir,,}\\orvane-driver-installer.exe c:\\windows\\system32"
    got=$(install_driver_beside "$installed" "$install_dir")
    [ "$got" = "$expected" ] ||
        fail "installed --install-driver: the installer started was '$got', not '$expected': $(tail -1 "$work/out")"
    cp "$work/installer.exe" "$installed/orvane-driver-installer.exe"
    # A copy elsewhere, which the setup did not install, starts the installer it carries, never the one beside it.
    mkdir "$drive_c/copy"
    cp "$installed/orvane-update.com" "$drive_c/copy/"
    got=$(install_driver_beside "$drive_c/copy" 'C:\copy')
    [ -z "$got" ] || fail "a copy of the program started the installer beside it: $got"
    tail -1 "$work/out" | grep -qF "The access package is installed." ||
        fail "a copy of the program did not install the access package: $(tail -3 "$work/out")"
    rm -r "$drive_c/copy"
fi

# The link keeps its target's path as the system's code page has it.
if [ ! -f "$shortcut" ]; then
    fail "install: no Start-menu shortcut for all users"
elif ! grep -qaF "$install_dir\\orvane-update.exe" "$shortcut"; then
    fail "install: the shortcut does not lead to $install_dir\\orvane-update.exe"
fi

# value NAME: the value's data as reg query shows it in $work/key.
value() { sed -n "s/^ *$1 \{4\}REG_[A-Z_]* \{4\}\(.*\)$/\1/p" "$work/key"; }
if ! timeout 60 "${wine[@]}" reg query "$key" 2>&1 | tr -d '\r' >"$work/key" ||
    ! grep -q "DisplayName" "$work/key"; then
    fail "install: no uninstall entry $key: $(head -3 "$work/key")"
else
    expect() { [ "$(value "$1")" = "$2" ] || fail "install: $1 is '$(value "$1")', not '$2'"; }
    expect DisplayName "Pelko Orvane OS Update"
    expect DisplayVersion "$version"
    expect Publisher "Pelko Keyboards"
    expect DisplayIcon "$install_dir\\orvane-update.exe,0"
    expect InstallLocation "$install_dir"
    expect UninstallString "\"$install_dir\\uninstall.exe\""
    expect QuietUninstallString "\"$install_dir\\uninstall.exe\" /S"
    expect NoModify 0x1
    expect NoRepair 0x1
    # The programs alone are tens of megabytes.
    size=$(value EstimatedSize)
    [ $((${size:-0})) -gt 10000 ] || fail "install: EstimatedSize is '$size' KiB"
fi

# The uninstaller copies itself elsewhere, so that it can delete itself, and returns at once: the uninstall is over
# when the prefix's last program has ended.
start=$(date +%s.%N)
if [ -f "$installed/uninstall.exe" ]; then
    timeout 60 "${wine[@]}" "$installed/uninstall.exe" /S >"$work/uninstall.log" 2>&1
    status=$?
    timeout 120 "$server" -w || fail "uninstall: the prefix's programs had not ended after 120 s"
    echo "setup: uninstalling took $(since "$start") s"
    [ "$status" -eq 0 ] || fail "uninstall: the uninstaller exited with $status: $(tail -3 "$work/uninstall.log")"
fi

if [ -e "$installed" ]; then
    fail "uninstall: $install_dir remains, holding: $(find "$installed" -mindepth 1 -printf '%P ')"
fi
[ -e "$pelko" ] && fail "uninstall: the Pelko folder remains"
[ -e "$shortcut" ] && fail "uninstall: the Start-menu shortcut remains"
if timeout 60 "${wine[@]}" reg query "$key" >/dev/null 2>&1; then
    fail "uninstall: the uninstall entry $key remains"
fi

[ "$failed" -eq 0 ] && echo "setup: all checks passed"
exit $failed
