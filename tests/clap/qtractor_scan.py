#!/usr/bin/env python3
"""The built Nuvlox.clap through Qtractor's own plug-in scanner (Debian's qtractor), which runs
headless: it reads "CLAP:<file>" lines and prints one line per plug-in it finds, as
type|name|audio in:out|MIDI in:out|parameters in:out|flags|file|index|id. Qtractor lists the
plug-in from that line."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from nuvloxtest import cases, home  # noqa: E402

SCANNER = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan"


def scan(path):
    if not os.access(SCANNER, os.X_OK):
        raise cases.Skip(f"{SCANNER} is missing (Debian package qtractor)")
    with tempfile.TemporaryDirectory(prefix="nuvlox-qtractor-") as scratch:
        # A home of its own, so that no configuration of the machine's user is read or written;
        # no display is needed.
        env = home.environment(scratch, QT_QPA_PLATFORM="offscreen")
        done = subprocess.run([SCANNER], input=f"CLAP:{path}\n", capture_output=True, text=True,
                              env=env, timeout=120, check=False)
    assert done.returncode == 0, f"the scanner failed ({done.returncode}): {done.stderr}"
    return [line.split("|") for line in done.stdout.splitlines() if line.strip()]


def lists_stereo_effect_with_two_parameters(facts, _options):
    path = facts["bundles"]["clap"]
    lines = scan(path)
    assert len(lines) == 1, lines
    kind, name, audio, midi, params, flags, file, index = lines[0][:8]
    assert kind == "CLAP", lines[0]
    assert name == facts["product"], lines[0]
    assert audio == "2:2", f"audio in:out {audio}"
    assert midi == "0:0", f"MIDI in:out {midi}"
    assert params == "2:0", f"parameters in:out {params}"
    assert "RT" in flags.split(","), flags
    assert file == path and index == "0", lines[0]


cases.run({
    "lists_stereo_effect_with_two_parameters": lists_stereo_effect_with_two_parameters,
})
