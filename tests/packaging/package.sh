#!/bin/sh
# The Debian package: its desktop entry and metadata validate, and it holds the program, the entry, the icon, the
# metadata and the access rule, with dependencies found from the libraries the program links.
source_dir="$1"
build_dir="$2"
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $1"; failed=1; }

desktop-file-validate "$source_dir/packaging/se.velmorvox.OrvaneUpdate.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$build_dir/packaging/se.velmorvox.OrvaneUpdate.metainfo.xml" >"$work/validate" 2>&1 ||
    fail "metadata: $(cat "$work/validate")"

(cd "$build_dir" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || fail "cpack: $(tail -5 "$work/cpack.log")"
package=$(ls "$work"/orvane-update_*.deb 2>/dev/null | head -1)
[ -n "$package" ] || { fail "no package was made"; exit 1; }

dpkg-deb -c "$package" >"$work/files"
for file in ./usr/bin/orvane-update \
    ./usr/share/applications/se.velmorvox.OrvaneUpdate.desktop \
    ./usr/share/icons/hicolor/64x64/apps/se.velmorvox.OrvaneUpdate.png \
    ./usr/share/metainfo/se.velmorvox.OrvaneUpdate.metainfo.xml \
    ./usr/lib/udev/rules.d/60-orvane-update.rules; do
    grep -q " $file\$" "$work/files" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$package" Depends)
for library in libusb-1.0-0 libwx; do
    echo "$depends" | grep -q "$library" || fail "the package does not depend on $library: $depends"
done
exit $failed
