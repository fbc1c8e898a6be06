#!/usr/bin/env bash
# Release artefacts from what the Linux and the Windows builds already built (nothing is
# compiled here), staged by the builds' own install rules (cmake/NuvloxInstall.cmake) with
# `cmake --install`, with the version the project is configured as:
#
#   tools/package/package.sh BUILD_DIR WINDOWS_BUILD_DIR DIST_DIR
#       nuvlox_V_amd64.deb, Nuvlox-V-linux-x86_64.tar.gz, Nuvlox-V-windows-x64.zip,
#       Nuvlox-V-windows-x64-setup.exe and SHA256SUMS in DIST_DIR
#   tools/package/package.sh --linux-only BUILD_DIR DIST_DIR
#       the .deb and the tarball alone (SHA256SUMS of those), where no Windows tree is built
#   tools/package/package.sh --earlier [--linux-only] BUILD_DIR [WINDOWS_BUILD_DIR] OUT_DIR
#       a .deb and an installer of the same binaries stamped with a lower version, whose bundle
#       also holds a file this version does not ship, and whose presets one this version has
#       dropped: the installation the upgrade checks replace
#
# Timestamps come from SOURCE_DATE_EPOCH (default: the last commit), so that the same binaries
# give byte-identical artefacts. The maintainer is the build's NUVLOX_MAINTAINER.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

earlier=0 windows=1
while [ $# -gt 0 ]; do
    case "$1" in
        --earlier) earlier=1; shift ;;
        --linux-only) windows=0; shift ;;
        *) break ;;
    esac
done
[ $# -eq $((2 + windows)) ] || { sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build_dir="$(cd "$1" && pwd)"
windows_build_dir=""
if [ "$windows" -eq 1 ]; then
    windows_build_dir="$(cd "$2" && pwd)"
    shift
fi
mkdir -p "$2"
out="$(cd "$2" && pwd)"

say() { printf 'package: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# The facts each build wrote (cmake/NuvloxFacts.cmake); both builds must agree on the version.
fact() { # FACTS-FILE KEY...
    /usr/bin/python3 -c 'import json, sys
value = json.load(open(sys.argv[1]))
for key in sys.argv[2:]:
    value = value[key]
print(value)' "$@"
}
facts="$build_dir/nuvlox-facts.json"
[ -f "$facts" ] || die "no $facts: configure and build first (./nuvlox build)"
version="$(fact "$facts" version)"
product="$(fact "$facts" product)"
package="$(fact "$facts" package)"
vendor="$(fact "$facts" vendor)"
vst3_name="$(fact "$facts" bundle_names vst3)"
clap_name="$(fact "$facts" bundle_names clap)"
vst3_dir="$(fact "$facts" install vst3)"
presets_dir="$(fact "$facts" install vst3_presets)"
needed=("$(fact "$facts" bundles vst3)" "$(fact "$facts" bundles lv2)" "$(fact "$facts" bundles clap)"
    "$(fact "$facts" factory_presets vst3_dir)"
    "$(fact "$facts" tools render)" "$(fact "$facts" tools inspect)")
if [ "$windows" -eq 1 ]; then
    windows_facts="$windows_build_dir/nuvlox-facts.json"
    [ -f "$windows_facts" ] || die "no $windows_facts: configure and build the Windows tree first (./nuvlox windows)"
    [ "$(fact "$windows_facts" version)" = "$version" ] \
        || die "$windows_build_dir is configured as version $(fact "$windows_facts" version), $build_dir as $version"
    needed+=("$(fact "$windows_facts" bundles vst3)" "$(fact "$windows_facts" bundles clap)")
fi
for f in "${needed[@]}"; do
    [ -e "$f" ] || die "$f is missing: build it first (./nuvlox build, ./nuvlox windows)"
done

if [ "$earlier" -eq 1 ]; then
    IFS=. read -r major minor patch <<<"$version"
    if [ "$patch" -gt 0 ]; then version="$major.$minor.$((patch - 1))"
    elif [ "$minor" -gt 0 ]; then version="$major.$((minor - 1)).0"
    elif [ "$major" -gt 0 ]; then version="$((major - 1)).0.0"
    else die "no version is lower than $version"; fi
fi

deb="${package}_${version}_amd64.deb"
tarball_top="$product-$version-linux-x86_64"
tarball="$tarball_top.tar.gz"
zip_top="$product-$version-windows-x64"
zip="$zip_top.zip"
installer="$product-$version-windows-x64-setup.exe"

SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || stat -c %Y "$root/CMakeLists.txt")}"
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8
umask 022
work="$out/.work"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Every file and folder of a staged tree gets the same time, so archives do not record when
# this run happened.
settle() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# A build's install rules for COMPONENT into PREFIX (quietly: cmake lists every file).
install_into() { # BUILD COMPONENT PREFIX [cmake --install options]
    local log="$work/install.log"
    cmake --install "$1" --component "$2" --prefix "$3" "${@:4}" >"$log" 2>&1 \
        || { cat "$log" >&2; die "cmake --install $1 --component $2 failed"; }
}

# The earlier version's extras (tools/package/earlier.cmake), in a staged archive folder.
make_earlier() { # FOLDER
    [ "$earlier" -eq 1 ] || return 0
    cmake -DEARLIER_VERSION="$version" -DEARLIER_BUNDLE="$1/$vst3_name" -DEARLIER_PRESETS="$1/Presets" \
        -P "$here/earlier.cmake"
}

#---------------------------------------------------------------------------------------------
# Debian package: the system-wide install under /usr, by CPack's DEB generator (its settings are
# in cmake/NuvloxInstall.cmake).
make_deb() {
    local log="$work/cpack.log" options=()
    if [ "$earlier" -eq 1 ]; then
        options=(-D CPACK_PACKAGE_VERSION="$version" -D CPACK_PRE_BUILD_SCRIPTS="$here/earlier.cmake"
            -D EARLIER_VERSION="$version" -D EARLIER_BUNDLE="$vst3_dir/$vst3_name" -D EARLIER_PRESETS="$presets_dir")
    fi
    cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/cpack" "${options[@]}" >"$log" 2>&1 \
        || { cat "$log" >&2; die "cpack -G DEB failed"; }
    mv "$work/cpack/$deb" "$out/"
}

#---------------------------------------------------------------------------------------------
# Archives for installing by hand: a top folder with the bundle, presets, README and LICENSE.
# Not CPack's TGZ and ZIP generators: they store entries in the order the file system lists them
# (not by name), leave out the top folder's own entry, and the zip's entries carry the packer's
# user and group ids; tar and zip here give sorted entries with nothing of the machine in them.
make_tarball() {
    install_into "$build_dir" archive "$work/tar/$tarball_top" --strip
    settle "$work/tar/$tarball_top"
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
        -C "$work/tar" -cf - "$tarball_top" | gzip -9n >"$out/$tarball"
}

make_zip() {
    install_into "$windows_build_dir" archive "$work/zip/$zip_top"
    settle "$work/zip/$zip_top"
    rm -f "$out/$zip"
    (cd "$work/zip" && find "$zip_top" -print | sort | zip -q -X -9 -@ "$out/$zip")
}

# The installer holds what the zip holds; its licence page is the notices, then the GPL's text.
make_installer() {
    local stage="$work/nsis/stage" size_kb preset
    install_into "$windows_build_dir" archive "$stage"
    make_earlier "$stage"
    for preset in "$stage/Presets"/*.vstpreset; do
        printf 'Delete "$PresetDir\\%s"\n' "$(basename "$preset")"
    done >"$work/nsis/preset-removal.nsh"
    cat "$stage/COPYRIGHT" - "$stage/LICENSE" <<<$'\n' >"$work/nsis/LICENSE.txt"
    settle "$work/nsis"
    size_kb=$(( ($(du -csb "$stage/$vst3_name" "$stage/$clap_name" "$stage/Presets"/*.vstpreset | tail -n 1 | cut -f1) + 1023) / 1024 ))
    makensis -V2 -INPUTCHARSET UTF8 -DPRODUCT="$product" -DVERSION="$version" -DPUBLISHER="$vendor" -DBUNDLE="$stage/$vst3_name" \
        -DCLAP="$stage/$clap_name" \
        -DPRESETS="$stage/Presets" -DPRESET_REMOVAL="$work/nsis/preset-removal.nsh" \
        -DLICENSE="$work/nsis/LICENSE.txt" -DSIZE_KB="$size_kb" \
        -DOUTFILE="$out/$installer" "$here/nuvlox.nsi" >/dev/null
}

# One release in the folder: artefacts of other versions go.
if [ "$earlier" -eq 0 ]; then
    rm -f "$out/${package}"_*_amd64.deb "$out/$product"-*-linux-x86_64.tar.gz "$out/$product"-*-windows-x64.zip \
        "$out/$product"-*-windows-x64-setup.exe "$out/SHA256SUMS"
fi
made=("$deb")
make_deb
if [ "$earlier" -eq 0 ]; then
    make_tarball
    made+=("$tarball")
fi
if [ "$windows" -eq 1 ]; then
    if [ "$earlier" -eq 0 ]; then
        make_zip
        made+=("$zip")
    fi
    make_installer
    made+=("$installer")
fi
if [ "$earlier" -eq 0 ]; then
    (cd "$out" && sha256sum "${made[@]}" >SHA256SUMS)
fi
for f in "${made[@]}"; do
    say "$f ($(stat -c %s "$out/$f") bytes)"
done
