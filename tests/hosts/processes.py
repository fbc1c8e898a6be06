"""Host programs run for the stage: each in a process group of its own, under a time limit, and
killed with everything it started when its part is over, so that no run leaves a process behind.
"""

import os
import signal
import subprocess
import time
from pathlib import Path


class HostFailure(Exception):
    """A host program that failed, hung or did not answer."""


def kill_group(pgid, sig=signal.SIGKILL):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


class Background:
    """A program left running (a server, a host), its output in a log file. stop() ends its
    whole group: SIGTERM, a moment's grace, then SIGKILL."""

    def __init__(self, argv, env, log, what, stdin=subprocess.DEVNULL, **popen):
        self.what, self.log = what, Path(log)
        self._log = open(self.log, "wb")
        self.proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=self._log, stderr=subprocess.STDOUT,
                                     start_new_session=True, **popen)

    def alive(self):
        return self.proc.poll() is None

    def tail(self, lines=20):
        try:
            text = self.log.read_text(errors="replace")
        except OSError:
            return ""
        return "\n".join("    " + line for line in text.splitlines()[-lines:])

    def stop(self, grace=2.0):
        if self.alive():
            kill_group(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        # Whatever it started in its group goes too, even once the leader has ended.
        kill_group(self.proc.pid, signal.SIGKILL)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            pass
        self._log.close()
        return self.proc.returncode


def run_bounded(argv, env, timeout, what, stdin=subprocess.DEVNULL):
    """Runs argv to its end in a new process group with a time limit; returns its output."""
    proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_group(proc.pid)
        out, _ = proc.communicate()
        raise HostFailure(f"{what}: no result after {timeout} s (killed)\n" + tail(out))
    finally:
        kill_group(proc.pid)
    if proc.returncode != 0:
        raise HostFailure(f"{what}: exit status {proc.returncode}\n" + tail(out))
    return out.decode("utf-8", "replace")


def tail(out, lines=20):
    text = out.decode("utf-8", "replace") if isinstance(out, bytes) else out
    return "\n".join("    " + line for line in text.splitlines()[-lines:])


def wait_for(condition, timeout, step=0.05):
    """Polls condition() until it returns something true, or None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(step)


def leftovers(marker_dir):
    """Processes whose environment names marker_dir (the stage's scratch HOME): one that left its
    process group would escape the group kill. Each is killed; their command lines returned."""
    marker = b"HOME=" + str(marker_dir).encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            environ = (entry / "environ").read_bytes().split(b"\0")
            if marker in environ:
                found.append((entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace").strip())
                os.kill(int(entry.name), signal.SIGKILL)
        except (OSError, ProcessLookupError):
            pass
    return found
