#!/usr/bin/env bash
# The host stage: Nuvlox's LV2 form built in BUILD_DIR, in Audacity (its own plug-in check, the
# effect applied with its factory presets, exported) and in jalv on a JACK dummy server (values on
# the command line, state saved and restored, presets), each checked against nuvlox-render.
#
#   tests/hosts/run.sh BUILD_DIR [audacity|jalv]
#
# Installs the hosts and what drives them from Debian when missing, then runs stage.py with a
# scratch HOME in BUILD_DIR/hosts. Its last line is "hosts: N passed, N failed".
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build_dir="$(cd "${1:?usage: run.sh BUILD_DIR [audacity|jalv]}" && pwd)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# audacity, jalv and jackd2 are the hosts; python3-jack-client plays and records through JACK;
# Xvfb, a small window manager and xdotool give jalv's window a display and a user; sordi reads
# the bundle's Turtle data; util-linux's unshare gives Audacity a /tmp of its own.
missing=()
for p in audacity jalv jackd2 python3-jack-client python3-numpy xvfb xdotool matchbox-window-manager sordi util-linux; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    printf 'hosts: installing %s\n' "${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

render="$(find "$build_dir/tools" -name nuvlox-render -type f -perm -u+x -print -quit)"
[ -n "$render" ] || { printf 'hosts: no nuvlox-render under %s/tools\n' "$build_dir" >&2; exit 1; }
only=()
[ -z "${2:-}" ] || only=(--only "$2")

# Debian's numpy and JACK client are built for Debian's python; another python3 may come first.
exec /usr/bin/python3 "$here/stage.py" --bundle "$build_dir/Nuvlox_artefacts/Release/LV2/Nuvlox.lv2" \
    --render "$render" --render-plugin "$build_dir/Nuvlox_artefacts/Release/VST3/Nuvlox.vst3" \
    --presets "$root/Presets/factory-presets.txt" --work "$build_dir/hosts" "${only[@]}"
