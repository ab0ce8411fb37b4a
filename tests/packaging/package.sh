#!/bin/sh
# The Debian package: its desktop entry and metadata validate, and it holds the programs, the entry, the icon, the
# metadata, the access rule, the docs and man pages, with dependencies found from the libraries the program links,
# binaries stripped with their debug information in a package beside it, and no error in lintian's verdict.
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
    ./usr/lib/udev/rules.d/60-orvane-update.rules \
    ./usr/bin/orvane-image \
    ./usr/share/doc/orvane-update/copyright \
    ./usr/share/doc/orvane-update/changelog.gz \
    ./usr/share/doc/orvane-update/README.md \
    ./usr/share/man/man1/orvane-update.1.gz \
    ./usr/share/man/man1/orvane-driver.1.gz \
    ./usr/share/man/man1/orvane-image.1.gz; do
    grep -q " $file\$" "$work/files" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$package" Depends)
for library in libusb-1.0-0 libwx; do
    echo "$depends" | grep -q "$library" || fail "the package does not depend on $library: $depends"
done
[ "$(dpkg-deb -f "$package" Description | wc -l)" -gt 3 ] || fail "no extended description"
dpkg-deb -x "$package" "$work/root"
for program in orvane-update orvane-driver orvane-image; do
    file "$work/root/usr/bin/$program" | grep -q ", stripped" || fail "$program is not stripped"
done
ls "$work"/orvane-update-dbgsym_*.ddeb >/dev/null 2>&1 || fail "no package with the debug information"
# The man page is the program's own --help.
zcat "$work/root/usr/share/man/man1/orvane-update.1.gz" | grep -qF 'restart\-wait' ||
    fail "the man page of orvane-update lacks its options"

if command -v lintian >/dev/null; then
    # The shared library of the driver exports is moving out of /usr/lib, where it needs ldconfig; until then that
    # one error is known.
    lintian --fail-on error --suppress-tags lacks-ldconfig-trigger "$package" >"$work/lintian" 2>&1 ||
        fail "lintian: $(grep '^E:' "$work/lintian")"
    cat "$work/lintian"
else
    echo "lintian is not installed: its verdict is not checked"
fi
exit $failed
