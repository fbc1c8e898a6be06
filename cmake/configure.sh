# Shell helper sourced by ./nuvlox and tools/windows/build.sh (needs $root, the source tree).
#
# configure_dir DIR ARGS...: configures DIR with CMake and ARGS unless it was last configured with
# exactly these ARGS. Different ARGS (a changed NUVLOX_CMAKE_ARGS, say) start a fresh cache, so
# no value from an earlier configure lingers. CMake's output is kept in DIR/configure.log and
# shown when configuring fails.
configure_dir() {
    local dir="$1"
    shift
    local stamp="$dir/nuvlox-configure-args"
    if [ -f "$dir/CMakeCache.txt" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(printf '%s\n' "$@")" ]; then
        return 0
    fi
    mkdir -p "$dir"
    rm -f "$dir/CMakeCache.txt" "$stamp"
    if ! cmake -S "$root" -B "$dir" "$@" >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log" >&2
        printf 'configuring %s failed (the output above is in %s)\n' "$dir" "$dir/configure.log" >&2
        return 1
    fi
    printf '%s\n' "$@" >"$stamp"
}
