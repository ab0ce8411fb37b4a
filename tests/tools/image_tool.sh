#!/bin/sh
# The image tool on the command line: its help, what a build reports, the check telling a truncated file from a
# damaged one, and the build step that refuses to carry a damaged image.
tool="$1"
source_dir="$2"
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $1"; failed=1; }

# expect NAME STATUS TEXT ARGS...: the tool exits with STATUS and its output holds the line TEXT.
expect() {
    name="$1" status="$2" text="$3"
    shift 3
    "$tool" "$@" >"$work/out" 2>"$work/err"
    got=$?
    [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status: $(cat "$work/err")"
    cat "$work/out" "$work/err" | grep -qxF -- "$text" || fail "$name: no line '$text' in: $(cat "$work/out" "$work/err")"
}

expect "help" 0 "   or: orvane-image check IMAGE" --help
[ -s "$work/err" ] && fail "help: it went to standard error"
expect "no command" 2 "   or: orvane-image check IMAGE"

expect "build" 0 "  entry 0: offset 32, 1762164 bytes, version 136, build 364, 3 sections, header checksum 0xE74F" \
    build "$source_dir/resources/os_image.desc" "$work/image"
grep -qxF "wrote $work/image: 2076968 bytes, 2 BIN files" "$work/out" || fail "build: $(cat "$work/out")"
printf 'bin\nversion 1\nbuild 1\nverison 2\n' >"$work/typo.desc"
expect "a mistake in the description" 2 "orvane-image: line 4: unknown keyword 'verison'" build "$work/typo.desc" \
    "$work/never"
[ -e "$work/never" ] && fail "a refused description wrote an image"

expect "whole image" 0 "The image passes: OS v1.36 (version 136, build 364)" check "$work/image"
head -c 2000000 "$work/image" >"$work/truncated"
expect "truncated image" 1 \
    "orvane-image: $work/truncated does not pass the check: the file is truncated: entry 1 ends at byte 2076968, the file has 2000000 bytes" \
    check "$work/truncated"
python3 - "$work/image" "$work/damaged" <<'PATCH'
import sys
image = bytearray(open(sys.argv[1], "rb").read())
image[32 + 724] ^= 0x01  # a byte of the first section, stored as is under its checksum
open(sys.argv[2], "wb").write(image)
PATCH
expect "damaged image" 1 \
    "orvane-image: $work/damaged does not pass the check: ERROR: OS BinFile seems broken. Checksum does not match." \
    check "$work/damaged"

# Only regular files are read, and none larger than an image can be: a device is refused at once, and a file past
# 4 GiB (sparse, so it takes no space) by its size, not read whole and cut to 32 bits. The tool runs with its memory
# bounded, so that a reader that reads on fails rather than take the machine's memory (a sanitizer's tool cannot
# start so bounded and runs without).
printf 'bin\nversion 1\nbuild 1\nsection CODE 0 length 16 file /dev/zero\n' >"$work/device.desc"
truncate -s 4294967328 "$work/huge"
bound=1000000
(ulimit -v $bound && "$tool" --help) >/dev/null 2>&1 || bound=unlimited
(
    ulimit -v $bound
    expect "a section from a device" 2 "orvane-image: cannot read /dev/zero: it is not a regular file" \
        build "$work/device.desc" "$work/never"
    expect "a check of a device" 2 "orvane-image: cannot read /dev/zero: it is not a regular file" check /dev/zero
    expect "a check past 4 GiB" 2 "orvane-image: $work/huge has 4294967328 bytes; an OS image has at most 4294967295" \
        check "$work/huge"
    exit $failed
) || failed=1
rm -f "$work/huge"

# The step that the build runs before it embeds an image.
for image in image damaged; do
    cmake -DTOOL="$tool" -DIMAGE="$work/$image" -DSTAMP="$work/$image.checked" \
        -P "$source_dir/cmake/CheckOsImage.cmake" >"$work/out" 2>&1
    echo $? >"$work/$image.status"
done
[ "$(cat "$work/image.status")" -eq 0 ] && [ -e "$work/image.checked" ] || fail "build step: a sound image is refused"
[ "$(cat "$work/damaged.status")" -ne 0 ] && [ ! -e "$work/damaged.checked" ] || fail "build step: a damaged image passes"
tr -s ' \n' ' ' <"$work/out" | grep -qF "The OS image $work/damaged cannot be carried: orvane-image: $work/damaged does not pass the check: ERROR: OS BinFile seems broken." ||
    fail "build step: the file and the reason are not named: $(cat "$work/out")"
exit $failed
