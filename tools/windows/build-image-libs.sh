#!/usr/bin/env bash
# Builds static MinGW-w64 copies of libpng and libjpeg-turbo from Debian's own source packages
# into PREFIX (Debian's JUCE package links the system's image libraries and ships no copies
# of its own, and Debian has no MinGW builds of them). Does nothing when PREFIX is complete.
# The windows configure preset finds them in build-win/deps, so this runs before it:
#
#   tools/windows/build-image-libs.sh [PREFIX]     (default: build-win/deps)
#   cmake --preset windows && cmake --build --preset windows && ctest --preset windows
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
prefix="${1:-$root/build-win/deps}"
jobs="${NUVLOX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# The newest libpng revision's Debian files have been missing from the archive before; this
# one is known to be complete.
png_source="libpng1.6=1.6.39-2+deb12u5"
jpeg_source="libjpeg-turbo"

say() { printf 'build-image-libs: %s\n' "$*" >&2; }

if [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpegint.h" ]; then
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A private apt state with source lines made from the system's own binary lines: nothing under
# /etc/apt changes.
apt_state="$work/apt"
mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial" "$apt_state/parts"
touch "$apt_state/sources.list"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_state/sources.list"
fi
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_state/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_state/parts/$(basename "$f")"
done
apt_options=(
    -o "Dir::Etc::SourceList=$apt_state/sources.list"
    -o "Dir::Etc::SourceParts=$apt_state/parts"
    -o "Dir::State::Lists=$apt_state/lists"
    -o "Dir::Cache=$apt_state/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
)

say "fetching the Debian sources of libpng and libjpeg-turbo"
# A third-party line that cannot be read must not stop us; `source` says if Debian's failed.
apt-get -qq "${apt_options[@]}" update >/dev/null 2>&1 || true
# Tries the given revision first, then every revision the archive lists, newest first: a
# revision's files can be missing from the mirror, and a pinned one leaves it once replaced.
fetch_source() {
    local name="${1%%=*}" version
    for version in ${1#"$name"} $(apt-cache "${apt_options[@]}" madison "$name" 2>/dev/null |
                                   awk -F'|' '$3 ~ /Sources/ { gsub(/ /, "", $2); print "=" $2 }'); do
        rm -rf "$work/$name"[-_]*
        (cd "$work" && apt-get -qq "${apt_options[@]}" source "$name$version" >/dev/null 2>&1) && return 0
    done
    say "could not fetch the Debian source of $name"
    return 1
}
fetch_source "$png_source"
fetch_source "$jpeg_source"

png_dir="$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)"
jpeg_dir="$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"
[ -n "$png_dir" ] && [ -n "$jpeg_dir" ] || { say "unpacking the sources failed"; exit 1; }

cross_cmake() {
    local source="$1" build="$2"
    shift 2
    cmake -S "$source" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        "$@" -Wno-dev >/dev/null
    cmake --build "$build" --parallel "$jobs" >/dev/null
    cmake --install "$build" >/dev/null
}

say "building libpng (static, x86_64-w64-mingw32)"
cross_cmake "$png_dir" "$work/png-build" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON

say "building libjpeg-turbo (static, x86_64-w64-mingw32)"
# Its version text names a build, by default the day of the build: the Debian revision instead,
# so that the module's bytes do not depend on the day it was built.
jpeg_revision="$(sed -n 's/^Version: //p' "$work"/libjpeg-turbo_*.dsc | head -n1)"
[ -n "$jpeg_revision" ] || { say "no Debian version for libjpeg-turbo"; exit 1; }
cross_cmake "$jpeg_dir" "$work/jpeg-build" \
    -DBUILD="debian-$jpeg_revision" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DCMAKE_INSTALL_DOCDIR="$work/unused" -DCMAKE_INSTALL_MANDIR="$work/unused"

# JUCE's JPEG reader asks for the library's internals.
cp "$jpeg_dir/jpegint.h" "$prefix/include/"

# jconfig.h leaves out its `boolean` typedef once the Windows RPC headers are seen (they define
# their own); JUCE includes jpeglib.h after windows.h, so it must always be there.
sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* always: JUCE names jpeglib'"'"'s own boolean */|' "$prefix/include/jconfig.h"
grep -q 'JUCE names' "$prefix/include/jconfig.h" || { say "jconfig.h has changed shape"; exit 1; }
