#!/usr/bin/env bash
# Release artefacts from what the Linux and the Windows builds already built (nothing is
# compiled here), with the version the project is configured as:
#
#   tools/package/package.sh BUILD_DIR WINDOWS_BUILD_DIR DIST_DIR
#       nuvlox_V_amd64.deb, Nuvlox-V-linux-x86_64.tar.gz, Nuvlox-V-windows-x64.zip,
#       Nuvlox-V-windows-x64-setup.exe and SHA256SUMS in DIST_DIR
#   tools/package/package.sh --earlier BUILD_DIR WINDOWS_BUILD_DIR OUT_DIR
#       a .deb and an installer of the same binaries stamped with a lower version, whose bundle
#       also holds a file this version does not ship: the installation the upgrade checks
#       replace
#
# Timestamps come from SOURCE_DATE_EPOCH (default: the last commit), so that the same binaries
# give byte-identical artefacts. Environment: NUVLOX_MAINTAINER, the Debian maintainer field.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

earlier=0
if [ "${1:-}" = "--earlier" ]; then
    earlier=1
    shift
fi
[ $# -eq 3 ] || { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build_dir="$(cd "$1" && pwd)"
windows_build_dir="$(cd "$2" && pwd)"
mkdir -p "$3"
out="$(cd "$3" && pwd)"

say() { printf 'package: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# The version is the one the build was configured with; both builds must agree on it.
cache_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }
version="$(cache_version "$build_dir")"
[ -n "$version" ] || die "no configured build in $build_dir"
[ "$(cache_version "$windows_build_dir")" = "$version" ] \
    || die "$windows_build_dir is configured as version $(cache_version "$windows_build_dir"), $build_dir as $version"

linux_bundle="$build_dir/Nuvlox_artefacts/Release/VST3/Nuvlox.vst3"
lv2_bundle="$build_dir/Nuvlox_artefacts/Release/LV2/Nuvlox.lv2"
windows_bundle="$windows_build_dir/Nuvlox_artefacts/Release/VST3/Nuvlox.vst3"
# The factory presets' VST3 files, made by the Linux build: format data, the same for every system.
presets="$build_dir/presets/vst3"
for f in "$linux_bundle/Contents/x86_64-linux/Nuvlox.so" "$lv2_bundle/libNuvlox.so" \
    "$windows_bundle/Contents/x86_64-win/Nuvlox.vst3" "$build_dir/presets/presets.stamp" \
    "$build_dir/tools/nuvlox-render" "$build_dir/tools/nuvlox-inspect"; do
    [ -f "$f" ] || die "$f is missing: build it first (./nuvlox build, ./nuvlox windows)"
done

# The publisher is the vendor the plug-in tells hosts.
vendor="$("$build_dir/tools/nuvlox-inspect" "$linux_bundle" | tr -d '\r' | sed -n 's/^vendor *//p')"
[ -n "$vendor" ] || die "cannot read the vendor of $linux_bundle"
maintainer="${NUVLOX_MAINTAINER:-$vendor <nuvlox@gravok.invalid>}"

if [ "$earlier" -eq 1 ]; then
    IFS=. read -r major minor patch <<<"$version"
    if [ "$patch" -gt 0 ]; then version="$major.$minor.$((patch - 1))"
    elif [ "$minor" -gt 0 ]; then version="$major.$((minor - 1)).0"
    elif [ "$major" -gt 0 ]; then version="$((major - 1)).0.0"
    else die "no version is lower than $version"; fi
fi

SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || stat -c %Y "$root/CMakeLists.txt")}"
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8
umask 022
date_rfc2822="$(date -u -d "@$SOURCE_DATE_EPOCH" -R)"
work="$out/.work"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Every file and folder of a staged tree gets the same time, so archives do not record when
# this run happened.
settle() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# The copyright and licence texts, with this release's names filled in. The .deb and the tarball
# carry the Linux binaries' machine-readable copyright file, with the AGPL's text (JUCE 8's
# licence, which Debian's common licences lack) as its paragraph; the zip and the installer
# carry the Windows module's, followed by Debian's copyright files of the libraries it links
# statically (as built from Debian's sources by tools/windows/build-image-libs.sh).
fill_in() {
    sed -e "s/@MAINTAINER@/$maintainer/g" -e "s/@VENDOR@/$vendor/g" -e "s/@VERSION@/$version/g" \
        -e "s/@YEAR@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)/g" "$1"
}
linux_copyright() {
    local agpl="$work/agpl-3.paragraph"
    sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$here/AGPL-3" >"$agpl"
    fill_in "$here/copyright" | sed -e "/^@AGPL-3@\$/{r $agpl" -e 'd}'
}
windows_static_libraries=(
    "libpng:/usr/share/doc/libpng16-16/copyright"
    "libjpeg-turbo:/usr/share/doc/libjpeg62-turbo/copyright"
    "zlib (libz-mingw-w64):/usr/share/doc/libz-mingw-w64/copyright"
    "the MinGW-w64 runtime and winpthreads (mingw-w64):/usr/share/doc/mingw-w64-x86-64-dev/copyright"
)
windows_copyright() {
    local entry
    fill_in "$here/copyright-windows"
    for entry in "${windows_static_libraries[@]}"; do
        printf '\n\n==== %s: Debian'"'"'s copyright file ====\n\n' "${entry%%:*}"
        cat "${entry#*:}"
    done
}
for entry in "${windows_static_libraries[@]}"; do
    [ -f "${entry#*:}" ] || die "${entry#*:} is missing: the Windows notices need it (./nuvlox setup)"
done

# A bundle copy; the earlier version's also has a file this one lacks.
stage_bundle() {
    cp -R "$1" "$2"
    if [ "$earlier" -eq 1 ]; then
        mkdir -p "$2/Contents/Resources"
        printf 'left by %s\n' "$version" >"$2/Contents/Resources/earlier-version-only.txt"
    fi
}

# The factory presets into a folder; the earlier version's have one this version has dropped.
stage_presets() {
    local files=("$presets"/*.vstpreset)
    mkdir -p "$1"
    cp "${files[@]}" "$1/"
    if [ "$earlier" -eq 1 ]; then
        cp "${files[0]}" "$1/Earlier version only.vstpreset"
    fi
}

#---------------------------------------------------------------------------------------------
# Debian package
make_deb() {
    local stage="$work/deb" src="$work/deb-src" doc="$work/deb/usr/share/doc/nuvlox" file
    mkdir -p "$stage/DEBIAN" "$stage/usr/share/man/man1" "$doc" "$src/debian"

    # What goes where: one line per installed item (and its entries in deb-contents.txt).
    put_bundle() { mkdir -p "$stage/$(dirname "$2")" && stage_bundle "$1" "$stage/$2"; }
    put_program() { install -D -m 0755 "$1" "$stage/$2"; }
    put_bundle "$linux_bundle" usr/lib/vst3/Nuvlox.vst3
    put_bundle "$lv2_bundle" usr/lib/lv2/Nuvlox.lv2
    stage_presets "$stage/usr/share/vst3/presets/$vendor/Nuvlox"
    put_program "$build_dir/tools/nuvlox-render" usr/bin/nuvlox-render
    put_program "$build_dir/tools/nuvlox-inspect" usr/bin/nuvlox-inspect

    # Every ELF file, stripped as Debian's own packages are (the build tree keeps its symbols);
    # plug-in modules are loaded, not run.
    local elf=()
    while IFS= read -r -d '' file; do
        [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] && elf+=("$file")
    done < <(find "$stage/usr" -type f -print0 | sort -z)
    [ ${#elf[@]} -gt 0 ] || die "no binaries staged"
    for file in "${elf[@]}"; do
        case "$file" in
            "$stage"/usr/bin/*) strip --remove-section=.comment --remove-section=.note "$file" ;;
            *) strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
               chmod 0644 "$file" ;;
        esac
    done

    local page
    for page in "$here"/man/*.1; do
        sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)/g" "$page" \
            | gzip -9n >"$stage/usr/share/man/man1/$(basename "$page").gz"
    done
    linux_copyright >"$doc/copyright"

    # The package is made by the program's own developers (a native package): its changelog
    # says which release this is.
    cat >"$src/debian/changelog" <<CHANGES
nuvlox ($version) unstable; urgency=medium

  * Release $version of Nuvlox.

 -- $maintainer  $date_rfc2822
CHANGES
    gzip -9nc "$src/debian/changelog" >"$doc/changelog.gz"
    sed "s/@MAINTAINER@/$maintainer/g" "$here/debian/control" >"$src/debian/control"

    # (It warns that the binaries are not installed by any package yet; that is the point.)
    if ! (cd "$src" && dpkg-shlibdeps -Tdebian/substvars "${elf[@]/#/-e}" 2>"$work/shlibdeps.log"); then
        cat "$work/shlibdeps.log" >&2
        die "dpkg-shlibdeps failed"
    fi
    [ -s "$src/debian/substvars" ] || die "dpkg-shlibdeps found no dependencies"
    (cd "$src" && dpkg-gencontrol -pnuvlox -v"$version" -P"$stage" -Tdebian/substvars -fdebian/files)

    (cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
    settle "$stage"
    dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/nuvlox_${version}_amd64.deb" >/dev/null
}

#---------------------------------------------------------------------------------------------
# Archives for installing by hand: a top folder with the bundle, README and LICENSE.
make_tarball() {
    local name="Nuvlox-$version-linux-x86_64" top="$work/tar/Nuvlox-$version-linux-x86_64"
    mkdir -p "$top"
    stage_bundle "$linux_bundle" "$top/Nuvlox.vst3"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$top/Nuvlox.vst3/Contents/x86_64-linux/Nuvlox.so"
    stage_presets "$top/Presets"
    printf '%s\n' "Nuvlox's factory presets: copy these .vstpreset files into ~/.vst3/presets/$vendor/Nuvlox/ (for you) or /usr/share/vst3/presets/$vendor/Nuvlox/ (for everyone), where DAWs look for them." \
        >"$top/Presets/README.txt"
    install -m 0644 "$root/README.md" "$root/LICENSE" "$top/"
    linux_copyright >"$top/COPYRIGHT"
    chmod -R u=rwX,go=rX "$top"
    settle "$top"
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
        -C "$work/tar" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
}

make_zip() {
    local name="Nuvlox-$version-windows-x64" top="$work/zip/Nuvlox-$version-windows-x64"
    mkdir -p "$top"
    stage_bundle "$windows_bundle" "$top/Nuvlox.vst3"
    stage_presets "$top/Presets"
    printf '%s\r\n' "Nuvlox's factory presets: copy these .vstpreset files into %USERPROFILE%\\Documents\\VST3 Presets\\$vendor\\Nuvlox (for you) or %ALLUSERSPROFILE%\\VST3 Presets\\$vendor\\Nuvlox (for everyone), where DAWs look for them." \
        >"$top/Presets/README.txt"
    install -m 0644 "$root/README.md" "$root/LICENSE" "$top/"
    windows_copyright >"$top/COPYRIGHT"
    chmod -R u=rwX,go=rX "$top"
    settle "$top"
    rm -f "$out/$name.zip"
    (cd "$work/zip" && find "$name" -print | sort | zip -q -X -9 -@ "$out/$name.zip")
}

make_installer() {
    local bundle="$work/nsis/Nuvlox.vst3" size_kb
    mkdir -p "$work/nsis"
    stage_bundle "$windows_bundle" "$bundle"
    stage_presets "$work/nsis/presets"
    local preset
    for preset in "$work/nsis/presets"/*.vstpreset; do
        printf 'Delete "$PresetDir\\%s"\n' "$(basename "$preset")"
    done >"$work/nsis/preset-removal.nsh"
    # The licence page: what the module holds and under which licences, then the GPL's text.
    { windows_copyright; printf '\n\n'; cat "$root/LICENSE"; } >"$work/nsis/LICENSE.txt"
    settle "$work/nsis"
    size_kb=$(( ($(du -csb "$bundle" "$work/nsis/presets" | tail -n 1 | cut -f1) + 1023) / 1024 ))
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPUBLISHER="$vendor" -DBUNDLE="$bundle" \
        -DPRESETS="$work/nsis/presets" -DPRESET_REMOVAL="$work/nsis/preset-removal.nsh" \
        -DLICENSE="$work/nsis/LICENSE.txt" -DSIZE_KB="$size_kb" \
        -DOUTFILE="$out/Nuvlox-$version-windows-x64-setup.exe" "$here/nuvlox.nsi" >/dev/null
}

# One release in the folder: artefacts of other versions go.
if [ "$earlier" -eq 0 ]; then
    rm -f "$out"/nuvlox_*_amd64.deb "$out"/Nuvlox-*-linux-x86_64.tar.gz "$out"/Nuvlox-*-windows-x64.zip \
        "$out"/Nuvlox-*-windows-x64-setup.exe "$out/SHA256SUMS"
fi
make_deb
make_installer
if [ "$earlier" -eq 0 ]; then
    make_tarball
    make_zip
    (cd "$out" && sha256sum "nuvlox_${version}_amd64.deb" "Nuvlox-$version-linux-x86_64.tar.gz" \
        "Nuvlox-$version-windows-x64.zip" "Nuvlox-$version-windows-x64-setup.exe" >SHA256SUMS)
fi
for f in "$out"/*"$version"*; do
    say "$(basename "$f") ($(stat -c %s "$f") bytes)"
done
