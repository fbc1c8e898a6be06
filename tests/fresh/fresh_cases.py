#!/usr/bin/python3
"""The README's commands on a new machine: tools/ci/fresh-machine makes a pristine Debian 12 root
(mmdebstrap), clones this tree's HEAD into it and runs them there as root with an empty
environment. The cases share one minimal root, made once as a tarball (case base), and check what
the stage leaves: nothing running, nothing mounted, no root folder, also when a step fails."""
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from nuvloxtest import cases  # noqa: E402
from nuvloxtest.cases import Skip, check  # noqa: E402

# A process the failing step leaves running in the background; its namespace must take it along.
STRAY = "sleep 86399.25"


def fresh_machine(options, name, *commands, timeout):
    if os.geteuid() != 0:
        raise Skip("the fresh-machine stage needs root (mmdebstrap --mode=root, unshare, chroot)")
    cases.need_programs(("mmdebstrap", "mmdebstrap"), ("unshare", "util-linux"))
    work = Path(options.work) / name
    argv = [options.fresh_machine, "--source", options.source, "--work", str(work),
            "--base", str(Path(options.work) / "base.tar"), "--", *commands]
    started = time.monotonic()
    result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
    print(result.stdout + result.stderr)
    print(f"{' then '.join(commands)}: exit {result.returncode} in {time.monotonic() - started:.0f} s")
    return result, work / "root"


def nothing_left(root):
    """No root folder, no mount below it, no process in it or running the stray command."""
    check(not root.exists(), f"the root {root} was left behind")
    mounts = Path("/proc/self/mountinfo").read_text()
    check(str(root) not in mounts, f"something is still mounted below {root}")
    for proc in Path("/proc").glob("[0-9]*"):
        try:
            cmdline = (proc / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            in_root = os.readlink(proc / "root").startswith(str(root))
        except OSError:
            continue
        check(STRAY not in cmdline and not in_root, f"process {proc.name} was left running: {cmdline}")


def case_base(facts, options):
    """Fixture: the minimal root, made once for the other cases."""
    (Path(options.work) / "base.tar").unlink(missing_ok=True)
    result, root = fresh_machine(options, "base", "true", timeout=900)
    check(result.returncode == 0, f"making the root failed with {result.returncode}")
    nothing_left(root)


def readme_command(*commands, timeout):
    def case(facts, options):
        result, root = fresh_machine(options, commands[-1].split()[-1], *commands, timeout=timeout)
        check(result.returncode == 0, f"{' then '.join(commands)} exited with {result.returncode} in the fresh root")
        nothing_left(root)
    return case


def case_failed_step_leaves_nothing(facts, options):
    """A step that fails, with a process of its own still running, ends the stage with an error,
    runs no further step, and leaves nothing behind."""
    result, root = fresh_machine(options, "failed-step", f"({STRAY} &) ; ./nuvlox no-such-verb",
                                 "touch /root/ran-on", timeout=600)
    said = result.stdout + result.stderr
    check(result.returncode != 0, "the stage exited 0 although its step failed")
    check("exited with 2" in said, f"the stage did not report the step's exit code 2:\n{said}")
    check("touch /root/ran-on" not in said, "the stage ran a step after the one that failed")
    nothing_left(root)


CASES = {
    "base": case_base,
    "setup": readme_command("./nuvlox setup", timeout=2400),
    "failed-step-leaves-nothing": case_failed_step_leaves_nothing,
    "demo": readme_command("./nuvlox demo", timeout=3600),
}


def add_options(parser):
    here = Path(__file__).resolve().parents[2]
    parser.add_argument("--work", help="the scratch folder: the base root's tarball and the roots")
    parser.add_argument("--source", default=str(here), help="the tree whose HEAD is cloned")
    parser.add_argument("--fresh-machine", default=str(here / "tools/ci/fresh-machine"))
    parser.add_argument("--demo", action="store_true", help="with the case that runs ./nuvlox demo")


if __name__ == "__main__":
    # The demo builds the plug-in in the root: a case only where it is asked for.
    if "--demo" not in sys.argv:
        del CASES["demo"]
    cases.run(CASES, add_options=add_options, description=__doc__)
