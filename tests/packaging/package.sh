#!/bin/sh
# The Debian package: its desktop entry and metadata validate, and it holds the programs, the entry, the icon, the
# metadata, the docs and man pages, the driver tools with their library in a directory of their own, and the access
# package's installer where only root may change it, with the authorization policy that names it; dependencies are
# found from the libraries the program links, binaries are stripped with their debug information in a package beside
# it, and lintian finds no error. Its maintainer scripts run against a folder standing in for the system's root.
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
for file in ./usr/bin/orvane-update ./usr/bin/orvane-driver \
    ./usr/share/applications/se.velmorvox.OrvaneUpdate.desktop \
    ./usr/share/icons/hicolor/64x64/apps/se.velmorvox.OrvaneUpdate.png \
    ./usr/share/metainfo/se.velmorvox.OrvaneUpdate.metainfo.xml \
    ./usr/share/orvane-update/driver/velmorwinusb.inf \
    ./usr/share/polkit-1/actions/se.velmorvox.OrvaneUpdate.policy \
    ./usr/bin/orvane-image \
    ./usr/share/doc/orvane-update/copyright \
    ./usr/share/doc/orvane-update/changelog.gz \
    ./usr/share/doc/orvane-update/README.md \
    ./usr/share/man/man1/orvane-update.1.gz \
    ./usr/share/man/man1/orvane-driver.1.gz \
    ./usr/share/man/man1/orvane-image.1.gz; do
    grep -q " $file\$" "$work/files" || fail "the package lacks $file"
done
# Only root may change what runs as root.
grep -q '^-rwxr-xr-x root/root .* ./usr/libexec/orvane-update/orvane-driver-installer$' "$work/files" ||
    fail "the installer is not root's alone in /usr/libexec/orvane-update: $(grep installer "$work/files")"
grep -Eq "^-rw-r--r-- root/root .* ./usr/lib/(x86_64-linux-gnu/)?orvane-update/liborvane-driver.so\$" "$work/files" ||
    fail "the exports' library is not in the program's own directory: $(grep '\.so' "$work/files")"
# The installer makes the one rule; a second one in the package would grant the same device twice.
grep -q 'rules.d' "$work/files" && fail "the package carries a udev rule: $(grep rules.d "$work/files")"

dpkg-deb -e "$package" "$work/control"
[ ! -e "$work/control/triggers" ] || fail "the package still calls ldconfig: $(cat "$work/control/triggers")"
dpkg-deb -x "$package" "$work/root"
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/libexec/orvane-update/orvane-driver-installer<' \
    "$work/root/usr/share/polkit-1/actions/se.velmorvox.OrvaneUpdate.policy" || fail "the policy names no installer"
grep -q '<message>Authentication is required to let the Pelko Orvane be used without administrator rights</message>' \
    "$work/root/usr/share/polkit-1/actions/se.velmorvox.OrvaneUpdate.policy" || fail "the policy's prompt"
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$work/root/usr/share/polkit-1/actions/se.velmorvox.OrvaneUpdate.policy" || fail "the policy is no XML"
own_library='Library runpath: \[\$ORIGIN/\.\./lib/(x86_64-linux-gnu/)?orvane-update\]$'
for program in orvane-update orvane-driver; do
    readelf -d "$work/root/usr/bin/$program" | grep -Eq "$own_library" ||
        fail "$program does not find its library alone: $(readelf -d "$work/root/usr/bin/$program" | grep -i path)"
done
# The loader reads an empty entry of a search path as the current folder: none in any program or library, built or
# installed.
search_paths() {
    find "$@" -type f \( -perm -u+x -o -name '*.so*' \) | while read -r file; do
        readelf -d "$file" 2>/dev/null | sed -n "s|.*Library r[a-z]*path: \[\(.*\)\]\$|$file [\1]|p"
    done
}
search_paths "$build_dir" "$work/root" >"$work/search-paths"
grep -q "/app/orvane-update \[" "$work/search-paths" || fail "the built program has no search path to look at"
grep -E '\[:|::|:\]|\[\]' "$work/search-paths" >"$work/empty-entries" &&
    fail "empty entries in search paths: $(cat "$work/empty-entries")"

# The maintainer scripts against a stand-in root: a stand-in installer that notes its run, and a stand-in udevadm
# first in PATH whose calls must not come for another root (they would reach the system's devices).
system="$work/system"
mkdir -p "$system/usr/libexec/orvane-update" "$system/etc/udev/rules.d" "$system/var/lib/orvane-update/inf" \
    "$work/bin"
installer="$system/usr/libexec/orvane-update/orvane-driver-installer"
printf '#!/bin/sh\necho ran >>"%s/installed"\n' "$work" >"$installer"
printf '#!/bin/sh\necho "$@" >>"%s/udevadm"\n' "$work" >"$work/bin/udevadm"
chmod +x "$installer" "$work/bin/udevadm"
run_script() { DPKG_ROOT="$system" PATH="$work/bin:$PATH" sh "$work/control/$1" "$2" >"$work/script.log" 2>&1; }

# Into another root, the installer is not run: it works on the running system. The program offers it there.
run_script postinst configure || fail "postinst configure: $(cat "$work/script.log")"
[ ! -e "$work/installed" ] || fail "postinst ran the installer for another root"
offered="the access package for the instrument is offered at the program's first start there."
grep -qF "orvane-update: installed into $system, not the running system: $offered" "$work/script.log" ||
    fail "postinst into another root: $(cat "$work/script.log")"
# On the running system it runs the installer by its installed path: in a copy of the script, the stand-in's.
grep -q '^ *elif ! "/usr/libexec/orvane-update/orvane-driver-installer" >/dev/null; then$' "$work/control/postinst" ||
    fail "postinst does not run the installed installer"
sed "s|\"/usr/libexec/orvane-update/orvane-driver-installer\"|\"$installer\"|" "$work/control/postinst" \
    >"$work/postinst-here"
run_here() { env -u DPKG_ROOT PATH="$work/bin:$PATH" sh "$work/postinst-here" configure >"$work/script.log" 2>&1; }
run_here || fail "postinst configure on the running system: $(cat "$work/script.log")"
[ "$(cat "$work/installed" 2>/dev/null)" = ran ] || fail "postinst did not run the installer"
printf '#!/bin/sh\nexit 6\n' >"$installer"
run_here || fail "postinst fails the package when the access package cannot be installed"
grep -q "could not be installed" "$work/script.log" || fail "postinst: no word of the failed installer"
rm -f "$work/udevadm" # the stand-in's, called where this system has udev

touch "$system/etc/udev/rules.d/60-orvane-oem0.rules" "$system/etc/udev/rules.d/60-orvane-oem3.rules" \
    "$system/etc/udev/rules.d/70-other.rules" "$system/var/lib/orvane-update/inf/oem0.inf"
run_script postrm upgrade || fail "postrm upgrade: $(cat "$work/script.log")"
[ -e "$system/etc/udev/rules.d/60-orvane-oem0.rules" ] || fail "an upgrade removed the rule"
run_script postrm remove || fail "postrm remove: $(cat "$work/script.log")"
[ "$(ls "$system/etc/udev/rules.d")" = 70-other.rules ] || fail "remove left: $(ls "$system/etc/udev/rules.d")"
[ -e "$system/var/lib/orvane-update/inf/oem0.inf" ] || fail "remove took the package store"
run_script postrm purge || fail "postrm purge: $(cat "$work/script.log")"
[ ! -e "$system/var/lib/orvane-update" ] || fail "purge left /var/lib/orvane-update"
[ -d "$system/var/lib" ] || fail "purge took more than /var/lib/orvane-update"
[ ! -e "$work/udevadm" ] || fail "the scripts ran udevadm against the system: $(cat "$work/udevadm")"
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
    lintian --fail-on error "$package" >"$work/lintian" 2>&1 ||
        fail "lintian: $(grep '^E:' "$work/lintian")"
    cat "$work/lintian"
else
    echo "lintian is not installed: its verdict is not checked"
fi
exit $failed
