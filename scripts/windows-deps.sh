#!/usr/bin/env bash
# Builds the libraries that the Windows program links statically — expat, libpng, libusb-1.0 and wxMSW 3.2 — from
# Debian's source packages with the posix-thread mingw-w64 compilers, over Debian's mingw zlib. They go into a cache
# outside the clone (ORVANE_WINDOWS_DEPS, default ~/.cache/orvane-update/mingw64), one prefix per set of source
# versions, compiler and this script, so a later run reuses it. Prints the prefix as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
script="$PWD/scripts/windows-deps.sh"
host=x86_64-w64-mingw32
cache="${ORVANE_WINDOWS_DEPS:-$HOME/.cache/orvane-update/mingw64}"
jobs=$(nproc)
sources=(expat libpng1.6 libusb-1.0 wxwidgets3.2)

part_start=$SECONDS
part() {
    echo "windows-deps: $1 took $((SECONDS - part_start)) s" >&2
    part_start=$SECONDS
}

bash scripts/setup.sh cmake make ccache pkg-config dpkg-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    libz-mingw-w64-dev >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# apt-get source needs a deb-src stanza: a copy of the main archive's deb stanza in a file of its own. The security
# archive's source files were not served, so it is not copied.
ensure_deb_src() {
    grep -rqs -e '^deb-src ' -e '^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ && return
    local stanza
    stanza=$(awk -v RS= '/(^|\n)Types: *deb/ && !/security/ { print; exit }' /etc/apt/sources.list.d/*.sources \
        2>/dev/null || true)
    [ -n "$stanza" ] || { echo "windows-deps: found no Debian archive stanza to copy for deb-src" >&2; exit 1; }
    sed 's/^Types:.*/Types: deb-src/' <<<"$stanza" |
        $sudo tee /etc/apt/sources.list.d/orvane-update-deb-src.sources >/dev/null
    $sudo apt-get update -qq
}
ensure_deb_src

# The prefix is named by everything that decides its content: the versions the archive lists, the compiler and this
# script (its flags).
key=$( { for s in "${sources[@]}"; do apt-cache showsrc "$s" | awk '/^Version:/ { print $2 }'; done
         dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev
         $host-g++-posix --version | head -1
         cat "$script"; } | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
    echo "windows-deps: reusing $prefix" >&2
    echo "$prefix"
    exit 0
fi
part "checking the cache"

# Prefixes that an earlier run did not finish are of no use.
for old in "$cache"/*/; do
    [ -f "$old/.complete" ] || rm -rf "$old"
done

# A fixed work folder, so that ccache sees the same paths on a rebuild.
work="$cache/work"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
trap 'rm -rf "$work"' EXIT

cc="$host-gcc-posix"
cxx="$host-g++-posix"
if command -v ccache >/dev/null; then
    cc="ccache $cc"
    cxx="ccache $cxx"
fi
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"

# The newest version that the archive really serves (the list may name one from an archive whose sources are not
# served), unpacked with Debian's patches. Prints the unpacked folder.
fetch() {
    local name=$1 version
    mkdir "$work/$name"
    for version in $(apt-cache showsrc "$name" | awk '/^Version:/ { print $2 }' | sort -rVu); do
        if (cd "$work/$name" && apt-get source -qq "$name=$version" >/dev/null 2>&1); then
            echo "$name $version" >>"$prefix/versions"
            find "$work/$name" -mindepth 1 -maxdepth 1 -type d
            return
        fi
    done
    echo "windows-deps: no version of $name could be fetched from the archive" >&2
    exit 1
}

# Runs a build step with its output in the work folder's log, which is shown when the step fails.
quietly() {
    "$@" >>"$work/log" 2>&1 || { tail -n 40 "$work/log" >&2; echo "windows-deps: failed: $*" >&2; exit 1; }
}

autotools() {
    cd "$1"
    quietly ./configure --host=$host --prefix="$prefix" --disable-shared CC="$cc" CXX="$cxx" "${@:2}"
    quietly make -j"$jobs"
    quietly make install
    cd - >/dev/null
}

src=$(fetch expat)
quietly cmake -S "$src/expat" -B "$work/expat-build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$host-gcc-posix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
# Debian's patches test "#if XML_DTD == 1"; the generated configuration defines the two switches empty.
sed -i -e 's/^#define XML_DTD$/#define XML_DTD 1/' -e 's/^#define XML_NS$/#define XML_NS 1/' \
    "$work/expat-build/expat_config.h"
quietly cmake --build "$work/expat-build" -j"$jobs"
quietly cmake --install "$work/expat-build"
part "expat"

src=$(fetch libpng1.6)
autotools "$src"
part "libpng"

src=$(fetch libusb-1.0)
autotools "$src"
part "libusb"

# Only what the program needs: base, core, adv, xml and xrc, with the prefix's zlib, libpng and expat (Debian's
# wxWidgets source carries none of its own).
src=$(fetch wxwidgets3.2)
autotools "$src" --build="$(gcc -dumpmachine)" --with-msw --enable-unicode --disable-debug \
    --with-zlib=sys --with-libpng=sys --with-expat=sys --with-regex=builtin --without-libjpeg --without-libtiff \
    --without-liblzma --without-opengl --disable-webview --disable-mediactrl --disable-stc --disable-ribbon \
    --disable-propgrid --disable-aui --disable-richtext --disable-html --disable-htmlhelp --disable-sockets \
    --disable-protocols --disable-url --disable-fs_inet --disable-webrequest --disable-svg
part "wxWidgets"

touch "$prefix/.complete"
sed 's/^/windows-deps: built /' "$prefix/versions" >&2
echo "$prefix"
