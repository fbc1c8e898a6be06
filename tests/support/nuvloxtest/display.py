"""A virtual X display of a test's own: Xvfb on a display number it picks itself (-displayfd),
with a small window manager when a program's windows need one (GTK dialogs, focus)."""

from pathlib import Path

from .processes import Background, HostFailure, wait_for

SCREEN = "1280x800x24"


class VirtualDisplay:
    """with VirtualDisplay(folder, env) as display: ... display.name is ":N"; the X server (and
    its window manager) stop on the way out. folder holds the logs."""

    def __init__(self, folder, env, window_manager=False, screen=SCREEN):
        self.folder, self.env = Path(folder), dict(env)
        self.window_manager, self.screen = window_manager, screen
        self.server = self.wm = None
        self.name = None

    def start(self):
        number_file = self.folder / "xvfb-display"
        with open(number_file, "w") as fd:
            self.server = Background(["Xvfb", "-displayfd", str(fd.fileno()), "-screen", "0", self.screen,
                                      "-nolisten", "tcp"], self.env, self.folder / "xvfb.log", "Xvfb",
                                     pass_fds=(fd.fileno(),))
        number = wait_for(lambda: number_file.read_text().strip() or (not self.server.alive() and "ended"), 15, 0.05)
        if not number or number == "ended":
            self.stop()
            raise HostFailure("Xvfb gave no display\n" + self.server.tail())
        self.name = f":{number}"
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
