#!/usr/bin/env bash
# What the driver installer loads, run as administrator from wherever it lies: its import table names only libraries
# that Windows always takes from System32 (its known DLLs) and the call that keeps later loads to System32, and a
# bcrypt.dll planted beside it, with Wine told to prefer a library beside the program to its own, never runs. A program that imports bcrypt.dll, run beside the same
# plant, shows that the plant works here. The installer runs for real: it installs the carried package into the
# Wine prefix of the command.
#   installer.sh INSTALLER PLANTED_DLL IMPORTER OBJDUMP WINE_COMMAND...
set -u
if [ $# -lt 5 ]; then
    echo "usage: installer.sh INSTALLER PLANTED_DLL IMPORTER OBJDUMP WINE_COMMAND..." >&2
    exit 2
fi
installer=$1 planted=$2 importer=$3 objdump=$4
shift 4
failed=0
fail() { echo "FAIL: $1"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Known DLLs of Windows 10 and 11 (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs) that a program
# like the installer may import. Any other library is looked for beside the program first.
allowed="advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll psapi.dll
         rpcrt4.dll sechost.dll setupapi.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll"
"$objdump" -p "$installer" >"$work/headers" || fail "$objdump cannot read $installer"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers" | tr -d '\r' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no import table in $installer"
grep -qw SetDefaultDllDirectories "$work/headers" || fail "the installer does not call SetDefaultDllDirectories"
for library in $imports; do
    case " $(echo $allowed) " in
        *" $library "*) ;;
        *) fail "the installer imports $library, which Windows looks for beside it first" ;;
    esac
done

# Wine takes a library from beside the program before its own only when told to, as Windows does for any library
# that is not a known DLL.
planting=()
told=0
for word in "$@"; do
    case "$word" in
        WINEDLLOVERRIDES=*) word="$word;bcrypt=n,b" told=1 ;;
    esac
    planting+=("$word")
done
[ "$told" -eq 1 ] || planting=(env WINEDLLOVERRIDES=bcrypt=n,b "${planting[@]}")

# plant NAME PROGRAM: runs a copy of PROGRAM with the plant beside it, in a directory of its own; its exit status is
# left in $work/NAME.status. True when the plant was loaded.
plant() {
    local directory="$work/$1" program
    program="$directory/$(basename "$2")"
    mkdir "$directory" && cp "$2" "$program" && cp "$planted" "$directory/bcrypt.dll" || exit 1
    timeout 120 "${planting[@]}" "$program" >"$work/$1.log" 2>&1
    echo $? >"$work/$1.status"
    [ -e "$directory/bcrypt.dll.loaded" ]
}

plant importer "$importer" ||
    fail "the plant was not loaded even by a program that imports bcrypt.dll: $(tail -3 "$work/importer.log")"
plant installer "$installer" && fail "the installer loaded the bcrypt.dll planted beside it"
[ "$(cat "$work/installer.status")" -eq 0 ] ||
    fail "the installer exited with $(cat "$work/installer.status") beside the plant: $(tail -3 "$work/installer.log")"

[ "$failed" -eq 0 ] && echo "installer: all checks passed"
exit $failed
