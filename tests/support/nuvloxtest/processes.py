"""Programs the test stages run (hosts, servers, tools): each in a process group of its own, under
a time limit, and killed with everything it started when its part is over, so that no test leaves
a process behind. A program that must outlive the test that started it (a server a fixture sets
up) is started detached and stopped by its group id, which the fixture keeps in a file.
"""

import os
import signal
import subprocess
import time
from pathlib import Path


class HostFailure(Exception):
    """A program that failed, hung or did not answer."""

    def __init__(self, message, timed_out=False):
        super().__init__(message)
        self.timed_out = timed_out


def kill_group(pgid, sig=signal.SIGKILL):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def stop_group(pgid, grace=2.0):
    """SIGTERM to a whole group, a moment's grace, then SIGKILL; True when it had to be killed."""
    kill_group(pgid, signal.SIGTERM)
    if wait_for(lambda: not group_alive(pgid), grace, 0.05):
        return False
    kill_group(pgid, signal.SIGKILL)
    wait_for(lambda: not group_alive(pgid), 5, 0.05)
    return True


def tail(out, lines=20):
    text = out.decode("utf-8", "replace") if isinstance(out, bytes) else (out or "")
    return "\n".join("    " + line for line in text.splitlines()[-lines:])


class Background:
    """A program left running (a server, a host), its output in a log file. stop() ends its
    whole group: SIGTERM, a moment's grace, then SIGKILL."""

    def __init__(self, argv, env, log, what, stdin=subprocess.DEVNULL, **popen):
        self.what, self.log = what, Path(log)
        with open(self.log, "wb") as log_file:
            self.proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=log_file, stderr=subprocess.STDOUT,
                                         start_new_session=True, **popen)

    @property
    def pgid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def tail(self, lines=20):
        try:
            return tail(self.log.read_text(errors="replace"), lines)
        except OSError:
            return ""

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
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def run_bounded(argv, env, timeout, what, stdin=subprocess.DEVNULL, cwd=None):
    """Runs argv to its end in a new process group with a time limit; returns its output (stdout
    and stderr together). Raises HostFailure on a non-zero exit or a timeout."""
    proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True, cwd=cwd)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_group(proc.pid)
        out, _ = proc.communicate()
        raise HostFailure(f"{what}: no result after {timeout} s (killed)\n" + tail(out), timed_out=True)
    finally:
        # Whatever it started in its group (a plug-in scanner, say) goes with it.
        kill_group(proc.pid)
    if proc.returncode != 0:
        raise HostFailure(f"{what}: exit status {proc.returncode}\n" + tail(out))
    return out.decode("utf-8", "replace")


def wait_for(condition, timeout, step=0.05):
    """Polls condition() until it returns something true, or None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(step)


def leftovers(scratch):
    """Processes whose HOME is scratch or a folder under it (the scratch homes a stage gives its
    programs): one that left its process group would escape the group kill. Each is killed;
    their command lines are returned."""
    scratch = str(Path(scratch)).encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            homes = [v[5:] for v in (entry / "environ").read_bytes().split(b"\0") if v.startswith(b"HOME=")]
            if any(h == scratch or h.startswith(scratch + b"/") for h in homes):
                found.append((entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace").strip())
                os.kill(int(entry.name), signal.SIGKILL)
        except (OSError, ProcessLookupError):
            pass
    return found
