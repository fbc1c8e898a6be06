"""Scratch homes: the environment a host program gets, so that it reads and writes no user
configuration (its HOME and XDG folders are a scratch folder the test owns) and finds no X server
it was not given."""

import os
import shutil
from pathlib import Path

# The folder that holds this package, for Python helpers a test runs as programs of their own.
SUPPORT_DIR = Path(__file__).resolve().parent.parent


def environment(home, **extra):
    """The environment of a program run with home as its HOME. With no DISPLAY among extra it is
    headless: JUCE (in the plug-in) would otherwise connect to ":0.0", which may be another
    program's X server (a window test's Xvfb) that goes away mid-run."""
    home = Path(home)
    for folder in (home / ".config", home / ".cache", home / ".local" / "share"):
        folder.mkdir(parents=True, exist_ok=True)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_DATA_HOME": str(home / ".local" / "share"),
        "LANG": "C.UTF-8",
        # GTK and GLib programs: no settings daemon, no accessibility bus.
        "GSETTINGS_BACKEND": "memory",
        "NO_AT_BRIDGE": "1",
        "DISPLAY": "no-display",
        "PYTHONPATH": str(SUPPORT_DIR),
        "PYTHONDONTWRITEBYTECODE": "1",
    }
    env.update({k: str(v) for k, v in extra.items()})
    return env


def fresh(folder):
    """An empty folder at folder (whatever was there is removed)."""
    folder = Path(folder)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    return folder
