#!/usr/bin/env bash
# The DAW stage: Nuvlox built in BUILD_DIR, loaded, saved, reopened and exported by Ardour.
#
#   tests/daw/run.sh BUILD_DIR [FORM]    (FORM: vst3, the default, or lv2)
#
# Installs Ardour and numpy from Debian when missing, then runs stage.py with a scratch HOME in
# BUILD_DIR/daw-FORM. Its last line is "daw: N passed, N failed".
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="$(cd "${1:?usage: run.sh BUILD_DIR [FORM]}" && pwd)"
form="${2:-vst3}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in ardour python3-numpy; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    printf 'daw: installing %s\n' "${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# nuvlox-render always plays the VST3 bundle: it is the reference for every form.
vst3="$build_dir/Nuvlox_artefacts/Release/VST3/Nuvlox.vst3"
case "$form" in
    vst3) bundle="$vst3" ;;
    lv2) bundle="$build_dir/Nuvlox_artefacts/Release/LV2/Nuvlox.lv2" ;;
    *) printf 'daw: no plug-in form %s\n' "$form" >&2; exit 2 ;;
esac
render="$(find "$build_dir/tools" -name nuvlox-render -type f -perm -u+x -print -quit)"
[ -n "$render" ] || { printf 'daw: no nuvlox-render under %s/tools\n' "$build_dir" >&2; exit 1; }

# Debian's numpy is built for Debian's python; another python3 may come first on PATH.
exec /usr/bin/python3 "$here/stage.py" --form "$form" --bundle "$bundle" --render "$render" \
    --render-plugin "$vst3" --presets "$here/../../Presets/factory-presets.txt" --work "$build_dir/daw-$form"
