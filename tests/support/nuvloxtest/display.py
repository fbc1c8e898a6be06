"""A virtual X display of a test's own: Xvfb on a display number no other X server on the machine
holds, with a small window manager when a program's windows need one (GTK dialogs, focus).

The number is chosen here rather than by Xvfb (-displayfd): Xvfb skips numbers whose lock file or
socket file it sees, but an X server started in another mount namespace (a private /tmp) has
those out of its sight, and Xvfb then settles for the number with that server still holding its
abstract socket, which clients try first: they would reach the other server.
"""

import os
import re
from pathlib import Path

from .processes import Background, HostFailure, wait_for

SCREEN = "1280x800x24"


def _taken():
    try:
        text = Path("/proc/net/unix").read_text()
    except OSError:
        text = ""
    return {int(n) for n in re.findall(r"@/tmp/\.X11-unix/X(\d+)", text)}


def _free_numbers():
    """Display numbers nobody holds, from a start that differs between processes so that tests
    starting beside each other rarely try the same one."""
    start = 100 + os.getpid() % 800
    for n in list(range(start, 1000)) + list(range(100, start)):
        if n in _taken() or Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists():
            continue
        yield n


class VirtualDisplay:
    """with VirtualDisplay(folder, env) as display: ... display.name is ":N"; the X server (and
    its window manager) stop on the way out. folder holds the logs."""

    def __init__(self, folder, env, window_manager=False, screen=SCREEN):
        self.folder, self.env = Path(folder), dict(env)
        self.window_manager, self.screen = window_manager, screen
        self.server = self.wm = None
        self.name = None

    def _try(self, number):
        """Xvfb on :number, or None when another server took it first."""
        ready = self.folder / "xvfb-ready"
        with open(ready, "w") as fd:
            server = Background(["Xvfb", f":{number}", "-displayfd", str(fd.fileno()), "-screen", "0", self.screen,
                                 "-nolisten", "tcp"], self.env, self.folder / "xvfb.log", "Xvfb",
                                pass_fds=(fd.fileno(),))
        wait_for(lambda: ready.read_text().strip() or not server.alive(), 15, 0.05)
        log = server.log.read_text(errors="replace")
        if ready.read_text().strip() == str(number) and server.alive() and "already" not in log:
            return server
        server.stop()
        if "already" in log:  # "Server is already active for display N", "server already running"
            return None
        raise HostFailure("Xvfb gave no display\n" + server.tail())

    def start(self):
        for attempt, number in enumerate(_free_numbers()):
            if attempt == 20:
                break
            self.server = self._try(number)
            if self.server:
                self.name = f":{number}"
                break
        if not self.server:
            raise HostFailure("Xvfb found no free display number")
        if self.window_manager:
            self.wm = Background(["matchbox-window-manager", "-use_titlebar", "no"],
                                 dict(self.env, DISPLAY=self.name), self.folder / "wm.log", "window manager")
        return self

    def stop(self):
        for program in (self.wm, self.server):
            if program:
                program.stop()
        self.wm = self.server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
