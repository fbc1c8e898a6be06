#!/usr/bin/env bash
# Checks the release artefacts in DIST_DIR the way users meet them, and closes with one line
# "package: N passed, N failed".
#
#   tools/package/check.sh BUILD_DIR WINDOWS_BUILD_DIR DIST_DIR
#
# The .deb: lintian, its exact file list, installed with dpkg into a scratch root (never this
# machine's /usr), its binaries' links to Debian's image libraries, the host, factory and
# allocation tests against its bundles and a render through the packaged tool from there, and
# an upgrade over an earlier version. The tarball: its file list, and its bundle, unpacked,
# through the same tests. The installer: its version resource, and under wine in a prefix of its
# own a silent install, the Windows probe against the installed DLL, the uninstall entry, a
# silent uninstall, and an upgrade over an earlier version. The zip's file list, and SHA256SUMS.
# Uses the test programs and the probe that the build and windows stages built.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# -eq 3 ] || { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build_dir="$(cd "$1" && pwd)"
windows_build_dir="$(cd "$2" && pwd)"
dist="$(cd "$3" && pwd)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
deb="$dist/nuvlox_${version}_amd64.deb"
tarball="$dist/Nuvlox-$version-linux-x86_64.tar.gz"
zip="$dist/Nuvlox-$version-windows-x64.zip"
installer="$dist/Nuvlox-$version-windows-x64-setup.exe"
vendor="$("$build_dir/tools/nuvlox-inspect" "$build_dir/Nuvlox_artefacts/Release/VST3/Nuvlox.vst3" | tr -d '\r' | sed -n 's/^vendor *//p')"

# Lintian warnings this package keeps, each with its reason in the README's release section.
kept_lintian_warnings=()

scratch="$build_dir/package-check"
# A wine server left by an interrupted run of ours goes with its prefix.
if [ -d "$scratch/wine" ]; then WINEPREFIX="$scratch/wine" wineserver -k 2>/dev/null || true; fi
rm -rf "$scratch"
mkdir -p "$scratch"
log="$scratch/check.log"
passed=0 failed=0

# check WHAT COMMAND...: one finding; the command's output is shown only when it fails.
check() {
    local what="$1"
    shift
    if "$@" >"$log" 2>&1; then
        printf 'ok   %s\n' "$what"
        passed=$((passed + 1))
    else
        printf 'FAIL %s\n' "$what"
        sed 's/^/     /' "$log" | tail -n 30
        failed=$((failed + 1))
    fi
}

same_list() { # EXPECTED-FILE TOP ACTUAL-LIST-COMMAND...
    local expected="$1" top="$2"
    shift 2
    diff -u <(sed "s|@TOP@|$top|" "$expected") <("$@")
}

#---------------------------------------------------------------------------------------------
# The .deb
lintian_clean() {
    local suppress=()
    [ ${#kept_lintian_warnings[@]} -eq 0 ] || suppress=(--suppress-tags "$(IFS=,; echo "${kept_lintian_warnings[*]}")")
    lintian --fail-on error,warning "${suppress[@]}" "$deb" 2>&1 | grep -v 'running with root privileges'
    return "${PIPESTATUS[0]}"
}

# Mode and name (names may hold spaces: the vendor's preset folder does).
deb_list() { dpkg-deb -c "$deb" | sed -E 's/^([^ ]+) +([^ ]+ +){4}/\1 /'; }

control_fields() {
    local field
    [ "$(dpkg-deb -f "$deb" Package)" = nuvlox ] || { echo "Package: $(dpkg-deb -f "$deb" Package)"; return 1; }
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "Version: $(dpkg-deb -f "$deb" Version)"; return 1; }
    [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || { echo "Architecture: $(dpkg-deb -f "$deb" Architecture)"; return 1; }
    # Computed from the binaries: the C and C++ runtimes and the libraries JUCE links.
    for field in 'libc6 (>=' 'libstdc++6 (>=' libfreetype6 libpng16-16; do
        dpkg-deb -f "$deb" Depends | grep -qF "$field" || { echo "Depends lacks $field: $(dpkg-deb -f "$deb" Depends)"; return 1; }
    done
}

new_root() {
    rm -rf "$1"
    mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" "$1/var/lib/dpkg/triggers"
    touch "$1/var/lib/dpkg/status" "$1/var/lib/dpkg/available"
}

# The scratch root has no libraries of its own; the binaries run on this machine's.
dpkg_in() { local r="$1"; shift; dpkg --root="$r" --force-depends --force-not-root "$@"; }

installed_version() { dpkg-query --admindir="$1/var/lib/dpkg" -W -f='${Version} ${Status}\n' nuvlox; }

deb_install() {
    dpkg_in "$root" -i "$deb" || return 1
    [ "$(installed_version "$root")" = "$version install ok installed" ] || { installed_version "$root"; return 1; }
    dpkg_in "$root" --verify nuvlox
}

tool_versions() {
    local tool
    for tool in nuvlox-render nuvlox-inspect; do
        [ "$("$root/usr/bin/$tool" --version)" = "$tool $version" ] || { "$root/usr/bin/$tool" --version; return 1; }
    done
}

# lilv finds the installed LV2 bundle where the package put it, and reads its name and URI.
lv2_uri="https://gravok-plugins.com/lv2/nuvlox"
installed_lv2_described() {
    local listing info
    listing="$(LV2_PATH="$root/usr/lib/lv2" lv2ls)" || return 1
    [ "$listing" = "$lv2_uri" ] || { echo "lv2ls: $listing"; return 1; }
    info="$(LV2_PATH="$root/usr/lib/lv2" lv2info "$lv2_uri")" || { echo "$info"; return 1; }
    printf '%s\n' "$info" | grep -qx "$lv2_uri" || { echo "$info"; return 1; }
    printf '%s\n' "$info" | grep -qE '^\s+Name: +Nuvlox$' || { echo "$info"; return 1; }
    printf '%s\n' "$info" | grep -qF "Bundle:            file://$root/usr/lib/lv2/Nuvlox.lv2/" || { echo "$info"; return 1; }
}

# A test program of the build run against a packaged artefact, named by the settings given:
# NUVLOX_VST3 the VST3 bundle, NUVLOX_LV2 the LV2 one where the artefact has it (the program's
# HOME then holds only that one, for JUCE's LV2 hosting looks in ~/.lv2), NUVLOX_VST3_PRESETS
# the factory presets. Fails too when no test matching PATTERN passed, so that a renamed or
# filtered test cannot pass the check by running nothing.
bundle_tests() { # PROGRAM PATTERN NAME=VALUE...
    local program="$build_dir/tests/$1" pattern="$2" home output code setting
    shift 2
    home="$(mktemp -d "$scratch/home-XXXXXX")"
    for setting in "$@"; do
        case "$setting" in
            NUVLOX_LV2=?*) mkdir -p "$home/.lv2" && ln -s "${setting#*=}" "$home/.lv2/Nuvlox.lv2" ;;
        esac
    done
    output="$(env HOME="$home" "$@" "$program" 2>&1)"
    code=$?
    rm -rf "$home"
    if [ $code -ne 0 ] || ! grep -qE "^\[ +OK \] $pattern" <<<"$output"; then
        grep -vE '^\[ +(RUN|OK) +\]' <<<"$output" | tail -n 40
        [ $code -ne 0 ] || echo "no test matching $pattern passed"
        return 1
    fi
    grep -E '^\[  PASSED  \]' <<<"$output"
}

# zlib, libpng and libjpeg come from Debian's shared libraries: each packaged binary needs them
# by soname and holds none of their code (their version banners would be in its data).
linked_not_embedded() { # FILES...
    local file lib needed problems=0
    for file in "$@"; do
        needed="$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
        for lib in libz.so.1 libpng16.so.16 libjpeg.so.62; do
            grep -qxF "$lib" <<<"$needed" || { echo "$file does not link $lib"; problems=1; }
        done
        if strings -a "$file" | grep -E '(in|de)flate [0-9]+\.[0-9][0-9.]* Copyright|libpng version [0-9]|Independent JPEG Group|libjpeg-turbo version'; then
            echo "$file holds a copy of zlib, libpng or libjpeg"
            problems=1
        fi
    done
    return $problems
}
installed_binaries() {
    linked_not_embedded "$root/usr/lib/vst3/Nuvlox.vst3/Contents/x86_64-linux/Nuvlox.so" \
        "$root/usr/lib/lv2/Nuvlox.lv2/libNuvlox.so" "$root/usr/bin/nuvlox-render" "$root/usr/bin/nuvlox-inspect"
}

# No --plugin and a home without ~/.vst3: the tool must find the bundle of its own package.
render_with_packaged_tool() {
    local home="$scratch/home"
    mkdir -p "$home"
    /usr/bin/python3 "$here/checks.py" write-impulse "$scratch/impulse.wav" || return 1
    HOME="$home" "$root/usr/bin/nuvlox-render" "$scratch/impulse.wav" "$scratch/rendered.wav" --vael 50 || return 1
    /usr/bin/python3 "$here/checks.py" check-taps "$scratch/rendered.wav"
}

# Files of the package installed in ROOT: each exactly once, and nothing else under usr/.
only_package_files() {
    local r="$1"
    diff -u <(dpkg-deb -c "$deb" | grep -v '^d' | sed -E 's/^([^ ]+ +){5}\.//' | sort) \
        <(cd "$r" && find ./usr -type f | sed 's|^\.||' | sort)
}

deb_upgrade() {
    local r="$scratch/upgrade-root"
    new_root "$r"
    dpkg_in "$r" -i "$earlier"/nuvlox_*_amd64.deb || return 1
    [ -f "$r/usr/lib/vst3/Nuvlox.vst3/Contents/Resources/earlier-version-only.txt" ] || { echo "the earlier package did not install"; return 1; }
    dpkg_in "$r" -i "$deb" || return 1
    [ "$(installed_version "$r")" = "$version install ok installed" ] || { installed_version "$r"; return 1; }
    [ "$(dpkg-query --admindir="$r/var/lib/dpkg" -W -f='${Package}\n' | wc -l)" -eq 1 ] || return 1
    only_package_files "$r" || return 1
    dpkg_in "$r" -r nuvlox || return 1
    [ -z "$(find "$r/usr" -type f 2>/dev/null)" ] || { echo "left after removal:"; find "$r/usr" -type f; return 1; }
}

#---------------------------------------------------------------------------------------------
# The installer under wine
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nuvlox'
vst3_dir="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
uninstaller_dir="$WINEPREFIX/drive_c/Program Files/Nuvlox"
installed_dll="$vst3_dir/Nuvlox.vst3/Contents/x86_64-win/Nuvlox.vst3"
# %ALLUSERSPROFILE% in wine is C:\ProgramData.
vendor_preset_dir="$WINEPREFIX/drive_c/ProgramData/VST3 Presets/$vendor"

# Runs a Windows program and waits for everything it started (an uninstaller re-launches itself).
run_wine() { "$wine" "$@"; local code=$?; wineserver --wait; return $code; }

entry_value() { "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'; }

# Uninstall entries anywhere in the 64-bit view whose display name is Nuvlox.
entry_count() {
    "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' \
        | grep -cE '^ +DisplayName +REG_SZ +Nuvlox$'
}

windows_prefix() {
    (wineboot --init && wineserver --wait) >/dev/null 2>&1
    [ -f "$WINEPREFIX/system.reg" ]
}

silent_install() {
    run_wine "$1" /S || { echo "the installer exited with $?"; return 1; }
    [ -f "$installed_dll" ] || { echo "no $installed_dll"; find "$WINEPREFIX/drive_c/Program Files" -ipath '*nuvlox*'; return 1; }
    cmp "$installed_dll" "$windows_build_dir/Nuvlox_artefacts/Release/VST3/Nuvlox.vst3/Contents/x86_64-win/Nuvlox.vst3"
}

installed_bundle_is_exactly_the_build() {
    diff -u <(cd "$windows_build_dir/Nuvlox_artefacts/Release/VST3/Nuvlox.vst3" && find . | sort) \
        <(cd "$vst3_dir/Nuvlox.vst3" && find . | sort)
}

# Exactly the build's factory presets, byte for byte (an earlier version's extra one is gone).
installed_presets_are_the_built_ones() {
    diff -ru "$build_dir/presets/vst3" "$vendor_preset_dir/Nuvlox"
}

uninstall_entry() {
    local name want got
    for name in DisplayName DisplayVersion Publisher UninstallString QuietUninstallString; do
        case "$name" in
            DisplayName) want="Nuvlox" ;;
            DisplayVersion) want="$version" ;;
            Publisher) want="$vendor" ;;
            UninstallString) want='"C:\Program Files\Nuvlox\Uninstall.exe"' ;;
            QuietUninstallString) want='"C:\Program Files\Nuvlox\Uninstall.exe" /S' ;;
        esac
        got="$(entry_value "$name")"
        [ "$got" = "$want" ] || { echo "$name is '$got', want '$want'"; return 1; }
    done
    [ -f "$uninstaller_dir/Uninstall.exe" ] || { echo "no uninstaller at $uninstaller_dir"; return 1; }
    [ "$(entry_count)" -eq 1 ] || { echo "$(entry_count) entries named Nuvlox"; return 1; }
}

probe_installed_dll() {
    # shellcheck disable=SC2016 # expanded by the inner shell
    xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
        sh -c '"$1" "$2" "$3"; code=$?; wineserver --wait; exit $code' probe "$wine" \
        "$windows_build_dir/tools/windows/nuvlox-win-probe.exe" \
        'C:\Program Files\Common Files\VST3\Nuvlox.vst3\Contents\x86_64-win\Nuvlox.vst3' \
        2> >(grep -v '^X connection to' >&2) | sed 's/^probe: /probe result: /'
    [ "${PIPESTATUS[0]}" -eq 0 ]
}

silent_uninstall() {
    run_wine "C:\\Program Files\\Nuvlox\\Uninstall.exe" /S || return 1
    local left
    # The vendor's preset folder too: it held only ours.
    left="$( (find "$vst3_dir" "$uninstaller_dir" -mindepth 0 -ipath '*nuvlox*'; find "$vendor_preset_dir") 2>/dev/null)"
    [ -z "$left" ] || { echo "left behind:"; echo "$left"; return 1; }
    "$wine" reg query "$uninstall_key" >/dev/null 2>&1 && { echo "the uninstall entry is still there"; return 1; }
    [ "$(entry_count)" -eq 0 ]
}

installer_upgrade() {
    silent_install "$earlier"/Nuvlox-*-windows-x64-setup.exe >/dev/null 2>&1
    [ -f "$vst3_dir/Nuvlox.vst3/Contents/Resources/earlier-version-only.txt" ] || { echo "the earlier installer did not install"; return 1; }
    [ "$(entry_value DisplayVersion)" != "$version" ] || { echo "the earlier installer is not earlier"; return 1; }
    silent_install "$installer" || return 1
    installed_bundle_is_exactly_the_build || return 1
    installed_presets_are_the_built_ones || return 1
    uninstall_entry
}

#---------------------------------------------------------------------------------------------
checksums() {
    (cd "$dist" && sha256sum --strict -c SHA256SUMS) || return 1
    diff -u <(for f in "$deb" "$tarball" "$zip" "$installer"; do basename "$f"; done | sort) \
        <(awk '{ print $2 }' "$dist/SHA256SUMS" | sort)
}

#---------------------------------------------------------------------------------------------
start=$SECONDS
for f in "$deb" "$tarball" "$zip" "$installer" "$dist/SHA256SUMS"; do
    [ -f "$f" ] || { echo "no $f: run ./nuvlox package"; echo "package: 0 passed, 1 failed"; exit 1; }
done
earlier="$scratch/earlier"
"$here/package.sh" --earlier "$build_dir" "$windows_build_dir" "$earlier" 2>/dev/null \
    || { echo "FAIL making the earlier version's packages"; failed=$((failed + 1)); }
root="$scratch/root"
new_root "$root"

check "deb: lintian reports no errors and no warnings" lintian_clean
check "deb: file list and modes as intended" same_list "$here/deb-contents.txt" "" deb_list
check "deb: control fields, Depends from the binaries" control_fields
check "deb: installs into a scratch root, files verify" deb_install
check "deb: packaged tools answer --version $version" tool_versions
# What the .deb installed and the unpacked tarball hold, as the test programs are told it.
installed=(NUVLOX_VST3="$root/usr/lib/vst3/Nuvlox.vst3" NUVLOX_LV2="$root/usr/lib/lv2/Nuvlox.lv2"
    NUVLOX_VST3_PRESETS="$root/usr/share/vst3/presets/$vendor/Nuvlox")
check "deb: binaries link Debian's zlib, libpng and libjpeg and embed no copy" installed_binaries
check "deb: host tests pass against the installed bundle and presets, golden states restore byte for byte" \
    bundle_tests NuvloxHostTests 'HostedNuvlox\.Golden' "${installed[@]}"
check "deb: the installed module's factory, exports and moduleinfo.json" \
    bundle_tests NuvloxFactoryTests 'RawModule\.ModuleInfoMatchesTheFactory' "${installed[@]}"
check "deb: no heap calls on the audio thread of the installed bundles under automation" \
    bundle_tests NuvloxHostRealtimeTests 'HostedRealtime\.AudioThreadNeverAllocates' "${installed[@]}"
check "deb: no heap calls on the audio thread of the installed VST3 module, driven raw with changes in every block" \
    bundle_tests NuvloxRawRealtimeTests 'RawVst3Realtime\.AudioThreadNeverAllocates' GTEST_FILTER='RawVst3Realtime.*' "${installed[@]}"
check "deb: no heap calls on the audio thread of the installed LV2 bundle through lilv, changes in every block" \
    bundle_tests NuvloxRawRealtimeTests 'Lv2Realtime\.AudioThreadNeverAllocates' GTEST_FILTER='Lv2Realtime.*' "${installed[@]}"
check "deb: lilv finds and describes the installed LV2 bundle" installed_lv2_described
check "deb: packaged nuvlox-render finds its bundle and renders the six taps" render_with_packaged_tool
check "deb: upgrade over an earlier version leaves one copy; removal leaves nothing" deb_upgrade

check "installer: version resource names $version and $vendor" /usr/bin/python3 "$here/checks.py" pe-version "$installer" "$version" "$vendor"
check "installer: a fresh wine prefix" windows_prefix
check "installer: silent install puts the DLL in the VST3 folder" silent_install "$installer"
check "installer: the installed bundle is exactly the built one" installed_bundle_is_exactly_the_build
check "installer: the factory presets in the shared VST3 presets folder are the built ones" installed_presets_are_the_built_ones
check "installer: uninstall entry with name, version, publisher, uninstaller outside the bundle" uninstall_entry
check "installer: the Windows probe passes against the installed DLL" probe_installed_dll
check "installer: silent uninstall leaves no files (presets included) and no entry" silent_uninstall
check "installer: upgrade over an earlier version leaves one copy and one entry" installer_upgrade
check "installer: uninstall after the upgrade leaves nothing" silent_uninstall

check "tarball: file list" same_list "$here/tar-contents.txt" "Nuvlox-$version-linux-x86_64" tar -tzf "$tarball"
unpacked="$scratch/tarball"
mkdir -p "$unpacked" && tar -xzf "$tarball" -C "$unpacked"
unpacked_vst3="$unpacked/Nuvlox-$version-linux-x86_64/Nuvlox.vst3"
unpacked_settings=(NUVLOX_VST3="$unpacked_vst3" NUVLOX_VST3_PRESETS="$unpacked/Nuvlox-$version-linux-x86_64/Presets")
check "tarball: its COPYRIGHT is the .deb's copyright file" \
    cmp "$root/usr/share/doc/nuvlox/copyright" "$unpacked/Nuvlox-$version-linux-x86_64/COPYRIGHT"
check "tarball: the module links Debian's zlib, libpng and libjpeg and embeds no copy" \
    linked_not_embedded "$unpacked_vst3/Contents/x86_64-linux/Nuvlox.so"
check "tarball: host tests pass against its bundle and presets, golden states restore byte for byte" \
    bundle_tests NuvloxHostTests 'HostedNuvlox\.Golden' "${unpacked_settings[@]}"
check "tarball: its module's factory, exports and moduleinfo.json" \
    bundle_tests NuvloxFactoryTests 'RawModule\.ModuleInfoMatchesTheFactory' "${unpacked_settings[@]}"
check "tarball: no heap calls on the audio thread of its bundle under automation" \
    bundle_tests NuvloxHostRealtimeTests 'HostedRealtime\.AudioThreadNeverAllocates' "${unpacked_settings[@]}"
check "tarball: no heap calls on the audio thread of its VST3 module, driven raw with changes in every block" \
    bundle_tests NuvloxRawRealtimeTests 'RawVst3Realtime\.AudioThreadNeverAllocates' GTEST_FILTER='RawVst3Realtime.*' "${unpacked_settings[@]}"
check "zip: file list" same_list "$here/zip-contents.txt" "Nuvlox-$version-windows-x64" unzip -Z1 "$zip"
check "SHA256SUMS: covers the four artefacts and matches" checksums

echo "package checks took $((SECONDS - start)) s"
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
