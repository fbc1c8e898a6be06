#!/usr/bin/env bash
# Cross-builds the Windows module with MinGW-w64 from the same CMakeLists as the Linux build,
# then checks it: the PE check (exports, imports, version resource, manifest) and the factory
# probe under wine, which runs the effect and, under Xvfb, opens the editor for a screenshot.
# `./nuvlox windows` installs the packages first and then runs this.
#
#   tools/windows/build.sh [BUILD_DIR]     (default: build-win)
#
# The module is built on Debian's JUCE 7.0.5: JUCE 8 stops MinGW builds with an #error.
#
# Environment: NUVLOX_JOBS (default: all cores), NUVLOX_WINDOWS_CMAKE_ARGS (extra configure
# arguments).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(mkdir -p "${1:-$root/build-win}" && cd "${1:-$root/build-win}" && pwd)"
jobs="${NUVLOX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
deps="$build_dir/deps"
module="$build_dir/Nuvlox_artefacts/Release/VST3/Nuvlox.vst3/Contents/x86_64-win/Nuvlox.vst3"
probe="$build_dir/tools/windows/nuvlox-win-probe.exe"
screenshot="$build_dir/nuvlox-editor.png"

say() { printf 'windows: %s\n' "$*" >&2; }

configure_dir() { cmake --preset windows -B "$@" >"$1/configure.log" || { cat "$1/configure.log" >&2; return 1; }; }

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine xvfb-run; do
    command -v "$tool" >/dev/null || { say "$tool is missing: run ./nuvlox windows"; exit 1; }
done
/usr/bin/python3 -c 'import pefile' 2>/dev/null || { say "python3-pefile is missing: run ./nuvlox windows"; exit 1; }

start=$SECONDS

# Wine's own prefix lives in the build folder; making it takes a while, so it is made while
# the module builds. Mono and Gecko are never wanted (their installers would wait for a click).
export WINEPREFIX="$build_dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_boot=""
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    (wineboot --init >/dev/null 2>&1; wineserver --wait) &
    wine_boot=$!
fi

"$root/tools/windows/build-image-libs.sh" "$deps"

juce_dir="$(find /usr/lib/x86_64-linux-gnu/cmake -maxdepth 1 -type d -name 'JUCE-*' | sort -V | tail -n1)"
# shellcheck disable=SC2086
configure_dir "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DNUVLOX_SYSTEM_JUCE=ON -DJUCE_DIR="$juce_dir" \
    -DNUVLOX_WINDOWS_DEPS="$deps" \
    -DCMAKE_PREFIX_PATH="$deps" \
    -DNUVLOX_BUILD_TESTS=OFF \
    -DNUVLOX_BUILD_BENCHMARKS=OFF \
    ${NUVLOX_WINDOWS_CMAKE_ARGS:-}
cmake --build "$build_dir" --parallel "$jobs" --target Nuvlox_VST3 nuvlox-win-probe
say "built in $((SECONDS - start)) s: $module ($(stat -c %s "$module") bytes)"

# The identity the module must carry, as the build defined it.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }

status=0
/usr/bin/python3 "$root/tools/windows/pe_check.py" "$module" --product "$(cache_value CMAKE_PROJECT_NAME)" \
    --company "$(cache_value NUVLOX_COMPANY_NAME)" --version "$(cache_value CMAKE_PROJECT_VERSION)" || status=1

if [ -n "$wine_boot" ]; then
    wait "$wine_boot" || true
fi
rm -f "$screenshot"
# Wine takes Windows paths; Z: is the root of the build machine's file system.
xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
    sh -c 'wine "$1" "Z:$2" "Z:$3"; code=$?; wineserver --wait; exit $code' probe \
    "$probe" "$module" "$screenshot" 2> >(grep -v '^X connection to' >&2) || status=1
[ -f "$screenshot" ] && say "editor screenshot: $screenshot"

say "stage took $((SECONDS - start)) s"
exit $status
