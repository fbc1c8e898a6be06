"""Audacity 3.2 run headless under a virtual X server and driven through mod-script-pipe.

The scripting module talks through two named pipes at fixed paths, /tmp/audacity_script_pipe.to.UID
and .from.UID, shared by every Audacity of the user on the machine. Where the system lets us
(root, or a user namespace), Audacity and its X server run in a mount namespace of their own
whose /tmp is a scratch folder, so that the pipes are ours alone; otherwise a lock file keeps
two stages from talking to one Audacity, and another Audacity the user runs would be a clash.

Audacity reads and writes its configuration under the scratch HOME only: audacity.cfg is
seeded so that the scripting module is enabled without asking, and LV2_PATH names a folder that
holds the bundle under test alone, so the plug-in check Audacity makes at start-up is ours.
"""

import fcntl
import os
import select
import subprocess
import time
from datetime import datetime
from pathlib import Path

from nuvloxtest import home as scratch
from nuvloxtest.display import VirtualDisplay
from nuvloxtest.processes import Background, HostFailure, wait_for

MODULE = Path("/usr/lib/audacity/modules/mod-script-pipe.so")
PIPE_BASE = "audacity_script_pipe"

# In the namespace: the scratch folder becomes /tmp (the X server's socket folder stays shared
# in it, so that either way of finding the display the X server outside offers works), and the system's LV2 folders, which
# Audacity searches whatever LV2_PATH says, are empty. The folders Audacity works in (KEEP_PATHS,
# one a line) stay where they are even when they lie under /tmp, as a clone there does.
NAMESPACE_SCRIPT = r"""
set -e
mkdir -p "$PRIVATE_TMP/.X11-unix" "$PRIVATE_TMP/.empty"
[ ! -d /tmp/.X11-unix ] || mount --bind /tmp/.X11-unix "$PRIVATE_TMP/.X11-unix"
printf '%s\n' "$KEEP_PATHS" | while IFS= read -r keep; do
    case "$keep" in
        /tmp/?*) mkdir -p "$PRIVATE_TMP/${keep#/tmp/}" && mount --bind "$keep" "$PRIVATE_TMP/${keep#/tmp/}" ;;
    esac
done
for folder in /usr/lib/lv2 /usr/local/lib/lv2 /usr/lib64/lv2 /usr/local/lib64/lv2 /usr/lib/x86_64-linux-gnu/lv2; do
    [ ! -d "$folder" ] || mount --bind "$PRIVATE_TMP/.empty" "$folder"
done
mount --rbind "$PRIVATE_TMP" /tmp
exec "$@"
"""

def private_tmp_works():
    """Whether this user may give a program a mount namespace with its own /tmp."""
    try:
        return subprocess.run(["unshare", "-m", "--map-root-user", "true"] if os.getuid() else ["unshare", "-m", "true"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def seed_config(config_dir, temp_dir):
    """The preferences that let Audacity start straight into scripting: no splash screen, its
    temporary files in the scratch folder, and mod-script-pipe enabled (the module's path and
    date must match, or Audacity counts it as new and leaves it off)."""
    stamp = datetime.fromtimestamp(MODULE.stat().st_mtime).strftime("%Y-%m-%dT%H:%M:%S")
    config_dir.mkdir(parents=True, exist_ok=True)
    (config_dir / "audacity.cfg").write_text(
        "PrefsVersion=1.1.1r1\n"
        "[Version]\nMajor=3\nMinor=2\nMicro=4\n"
        "[GUI]\nShowSplashScreen=0\n"
        f"[Directories]\nTempDir={temp_dir}\n"
        "[Module]\nmod-script-pipe=1\n"
        f"[ModulePath]\nmod-script-pipe={MODULE}\n"
        f"[ModuleDateTime]\nmod-script-pipe={stamp}\n"
        # Exports in 32-bit float WAV: what the effect wrote, with no dither and no rounding.
        # (libsndfile's SF_FORMAT_FLOAT encoding for its SF_FORMAT_WAV type, 0x10000).
        "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n")


class Audacity:
    def __init__(self, work, lv2_path, timeout=60, files=()):
        """work: the scratch folder (Audacity's HOME, temporary files and private /tmp go in it);
        files: further folders Audacity reads or writes (imports, exports)."""
        self.work = Path(work)
        self.home = self.work / "home"
        self.config_dir = self.home / ".config" / "audacity"
        self.temp = self.work / "audacity-temp"
        self.private = self.work / "tmp"
        self.timeout = timeout
        for folder in (self.home, self.temp, self.private):
            folder.mkdir(parents=True, exist_ok=True)
        seed_config(self.config_dir, self.temp)
        self.env = scratch.environment(
            self.home,
            # Only the bundle under test; no other plug-in family either.
            LV2_PATH=lv2_path,
            VST3_PATH=self.work / "none",
            LADSPA_PATH=self.work / "none",
            PRIVATE_TMP=self.private,
            # The scratch folders, the files' folders and wherever the bundles under LV2_PATH are.
            KEEP_PATHS="\n".join(sorted({str(Path(p).resolve()) for p in (self.work, lv2_path, *files)}
                                        | {str(p.resolve()) for p in Path(lv2_path).iterdir()})))
        self.isolated = private_tmp_works()
        self.pipe_dir = self.private if self.isolated else Path("/tmp")
        self.display = self.host = None
        self.lock = None
        self.to_pipe = self.from_pipe = None
        self.buffer = b""

    def adopt_registry(self, other_config_dir):
        """Takes the plug-in check another Audacity made (its registry of plug-ins), so that this
        one starts without checking again."""
        for name in ("pluginregistry.cfg", "pluginsettings.cfg"):
            source = Path(other_config_dir) / name
            if source.is_file():
                (self.config_dir / name).write_bytes(source.read_bytes())

    # -- the program ------------------------------------------------------------------------

    def start(self, log_name="audacity.log"):
        """Starts Audacity on a virtual display of its own and waits until it answers a script
        command."""
        if not self.isolated:
            self.lock = open("/tmp/nuvlox-audacity.lock", "w")
            fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.display = VirtualDisplay(self.work, self.env).start()
        self.env["DISPLAY"] = self.display.name
        argv = ["audacity"]
        if self.isolated:
            unshare = ["unshare", "-m", "--propagation", "private"] + (["--map-root-user"] if os.getuid() else [])
            argv = unshare + ["sh", "-c", NAMESPACE_SCRIPT, "namespace"] + argv
        uid = os.getuid()
        to_path = self.pipe_dir / f"{PIPE_BASE}.to.{uid}"
        from_path = self.pipe_dir / f"{PIPE_BASE}.from.{uid}"
        # In its scratch folder: Audacity started in a CTest build folder crashed at start-up.
        self.host = Background(argv, self.env, self.work / log_name, "audacity", cwd=self.work)

        # The module makes the pipes and opens the first for reading: a writer can open it then.
        def open_to():
            if not self.host.alive():
                raise HostFailure("Audacity ended at start-up\n" + self.host.tail())
            try:
                return os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return None

        fd = wait_for(open_to, self.timeout, 0.2)
        if fd is None:
            self.stop()
            raise HostFailure(f"Audacity opened no script pipe within {self.timeout} s\n" + self.host.tail())
        os.set_blocking(fd, True)
        self.to_pipe = fd
        self.from_pipe = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
        # Commands sent before the main window is up are lost; ask until one is answered.
        deadline = time.monotonic() + self.timeout
        while True:
            try:
                self.command("GetInfo: Type=Preferences Format=Brief", timeout=3)
                break
            except HostFailure:
                if time.monotonic() > deadline or not self.host.alive():
                    self.stop()
                    raise HostFailure("Audacity did not answer its script pipe\n" + self.host.tail())
        self._drain()

    def stop(self):
        for fd in (self.to_pipe, self.from_pipe):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.to_pipe = self.from_pipe = None
        status = self.host.stop() if self.host else None
        if self.display:
            self.display.stop()
        if self.lock:
            self.lock.close()
            self.lock = None
        return status

    # -- the pipe ---------------------------------------------------------------------------

    def _drain(self):
        """Drops replies that came late (to commands sent while Audacity was starting)."""
        time.sleep(0.2)
        while select.select([self.from_pipe], [], [], 0)[0]:
            if not os.read(self.from_pipe, 65536):
                break
        self.buffer = b""

    def command(self, text, timeout=None):
        """Sends one command; returns its reply text, or raises HostFailure when it failed or
        was not answered in time (a dialog Audacity opened blocks the pipe)."""
        timeout = timeout or self.timeout
        os.write(self.to_pipe, text.encode() + b"\n")
        deadline = time.monotonic() + timeout
        while b"\n\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not self.host.alive():
                raise HostFailure(f"Audacity gave no answer to {text!r} within {timeout} s"
                                  + ("" if self.host.alive() else " (it ended)\n" + self.host.tail()))
            if select.select([self.from_pipe], [], [], min(left, 0.5))[0]:
                self.buffer += os.read(self.from_pipe, 65536)
        reply, _, self.buffer = self.buffer.partition(b"\n\n")
        reply = reply.decode("utf-8", "replace")
        lines = reply.splitlines()
        if not lines or lines[-1] != "BatchCommand finished: OK":
            raise HostFailure(f"Audacity: {text!r} failed:\n" + "\n".join("    " + l for l in lines[-10:]))
        return "\n".join(lines[:-1])

    # -- configuration files ----------------------------------------------------------------

    def registry(self):
        """pluginregistry.cfg as {group path: {key: value}}."""
        path = self.config_dir / "pluginregistry.cfg"
        groups, current = {}, ""
        if not path.is_file():
            return groups
        for line in path.read_text(errors="replace").splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                groups.setdefault(current, {})
            elif "=" in line:
                key, _, value = line.partition("=")
                groups.setdefault(current, {})[key] = value
        return groups
