#!/usr/bin/python3
"""./nuvlox against stand-ins first on PATH. setup, with stand-ins for dpkg-query, apt-get and
sudo: whatever dpkg says of the packages (unknown to it, half-installed, removed, installed), it
exits 0 and asks apt-get, in one install call, for exactly those not installed, and for nothing
when all are. build, with a stand-in for cmake: the compilers' output stays in the build log unless
the build fails, and then the failure is shown, a compiler killed by the kernel as such."""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from nuvloxtest import cases  # noqa: E402
from nuvloxtest.cases import check  # noqa: E402

# dpkg-query -W answers from a table: a name's status, or no line at all (unknown to dpkg, which
# then exits 1 once it has listed the others); names not in the table are installed.
DPKG_QUERY = r"""#!/usr/bin/python3
import json, os, sys
table = json.load(open(os.environ["STUB_STATUS"]))
names = [a for a in sys.argv[1:] if not a.startswith("-")]
with open(os.environ["STUB_LOG"], "a") as log:
    log.write(json.dumps(["dpkg-query"] + names) + "\n")
unknown = False
for name in names:
    status = table.get(name, "ii ")
    if status is None:
        print(f"dpkg-query: no packages found matching {name}", file=sys.stderr)
        unknown = True
    else:
        print(f"{name} {status}")
sys.exit(1 if unknown else 0)
"""
APT_GET = r"""#!/usr/bin/python3
import json, os, sys
with open(os.environ["STUB_LOG"], "a") as log:
    log.write(json.dumps(["apt-get"] + sys.argv[1:]) + "\n")
sys.exit(int(os.environ.get("STUB_APT_EXIT", "0")) if "install" in sys.argv else 0)
"""
SUDO = """#!/bin/sh
exec "$@"
"""

# name: (what dpkg says of some packages, the exit code of apt-get install, what setup must ask for)
ROWS = {
    "all-installed": ({}, 0, []),
    "some-unknown-to-dpkg": ({"cmake": None, "wine": None, "ardour": None}, 0, ["cmake", "wine", "ardour"]),
    "half-installed-and-removed": (
        {"xvfb": "iU ", "lintian": "iF ", "jalv": "iH ", "nsis": "it ", "zip": "rc ", "sordi": "un ",
         "audacity": "iiR"}, 0, ["xvfb", "lintian", "jalv", "nsis", "zip", "sordi", "audacity"]),
    "held-counts-as-installed": ({"cmake": "hi ", "ardour": None}, 0, ["ardour"]),
    "all-kinds-at-once": ({"cmake": None, "xvfb": "iU ", "zip": "rc ", "lintian": "hi "}, 0, ["cmake", "xvfb", "zip"]),
    "apt-get-fails": ({"cmake": None}, 100, ["cmake"]),
}


def run_setup(options, status, apt_exit):
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        bin_dir = scratch / "bin"
        bin_dir.mkdir()
        for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("sudo", SUDO)):
            (bin_dir / name).write_text(text)
            (bin_dir / name).chmod(0o755)
        (scratch / "status.json").write_text(json.dumps(status))
        log = scratch / "calls.log"
        log.touch()
        env = {"PATH": f"{bin_dir}:{os.environ['PATH']}", "HOME": str(scratch), "STUB_LOG": str(log),
               "STUB_STATUS": str(scratch / "status.json"), "STUB_APT_EXIT": str(apt_exit)}
        result = subprocess.run([options.nuvlox, "setup"], env=env, capture_output=True, text=True,
                                timeout=60, stdin=subprocess.DEVNULL)
        calls = [json.loads(line) for line in log.read_text().splitlines()]
        return result, calls


def setup_case(status, apt_exit, expected):
    def case(facts, options):
        result, calls = run_setup(options, status, apt_exit)
        said = result.stdout + result.stderr
        queried = {name for call in calls if call[0] == "dpkg-query" for name in call[1:]}
        check(set(status) <= queried, f"dpkg-query was not asked about {sorted(set(status) - queried)}")
        installs = [call for call in calls if call[0] == "apt-get" and "install" in call]
        if apt_exit:
            check(result.returncode != 0, "setup exited 0 although apt-get install failed")
            check("apt-get" in said, f"setup failed without naming apt-get:\n{said}")
        else:
            check(result.returncode == 0, f"setup exited with {result.returncode}:\n{said}")
        if not expected:
            check(not installs, f"setup asked apt-get for {installs} with everything installed")
            return
        check(len(installs) == 1, f"{len(installs)} apt-get install calls: {installs}")
        asked = [arg for arg in installs[0][installs[0].index("install") + 1:] if not arg.startswith("-")]
        check(sorted(asked) == sorted(expected), f"apt-get was asked for {asked}, not {expected}")
    return case


# A build's output, as cmake --build would print it: (its lines, its exit code).
WARNINGS = ["In file included from juce_core.cpp:1:", "juce_core.h:12: warning: unused parameter 'x'"] * 200
BUILDS = {
    "build-warnings-stay-in-the-log": (WARNINGS + ["[191/191] Linking CXX executable tests/NuvloxUnitTests"], 0),
    "build-error-shown": (WARNINGS + ["FAILED: CMakeFiles/Nuvlox.dir/Source/NuvloxProcessor.cpp.o",
                                      "NuvloxProcessor.cpp:40:5: error: expected ';' before '}' token",
                                      "ninja: build stopped: subcommand failed."], 1),
    "compiler-killed": (WARNINGS + ["FAILED: CMakeFiles/Nuvlox.dir/juce_gui_basics.cpp.o",
                                    "c++: fatal error: Killed signal terminated program cc1plus",
                                    "ninja: build stopped: subcommand failed."], 1),
}
CMAKE = r"""#!/usr/bin/python3
import json, os, sys
if "--build" in sys.argv:
    lines, code = json.load(open(os.environ["STUB_BUILD"]))
    print("\n".join(lines))
    sys.exit(code)
print("-- Configuring done")
"""


def build_case(lines, code):
    def case(facts, options):
        with tempfile.TemporaryDirectory() as scratch:
            scratch = Path(scratch)
            # A copy of the entry script and the presets, so that the build folder is the scratch's.
            tree = scratch / "tree"
            tree.mkdir()
            source = Path(options.nuvlox).parent
            for name in ("nuvlox", "CMakePresets.json"):
                (tree / name).write_bytes((source / name).read_bytes())
            (tree / "nuvlox").chmod(0o755)
            bin_dir = scratch / "bin"
            bin_dir.mkdir()
            for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("cmake", CMAKE), ("ninja", SUDO)):
                (bin_dir / name).write_text(text)
                (bin_dir / name).chmod(0o755)
            (scratch / "status.json").write_text("{}")
            (scratch / "build.json").write_text(json.dumps([lines, code]))
            env = {"PATH": f"{bin_dir}:{os.environ['PATH']}", "HOME": str(scratch), "NUVLOX_JOBS": "2",
                   "STUB_LOG": str(scratch / "calls.log"), "STUB_STATUS": str(scratch / "status.json"),
                   "STUB_BUILD": str(scratch / "build.json")}
            result = subprocess.run([str(tree / "nuvlox"), "build"], env=env, capture_output=True, text=True,
                                    timeout=60, stdin=subprocess.DEVNULL)
            said = result.stdout + result.stderr
            log = tree / "build/nuvlox-build.log"
            check(log.is_file() and "warning: unused parameter" in log.read_text(),
                  "the compilers' output is not in build/nuvlox-build.log")
            if code == 0:
                check(result.returncode == 0, f"the build failed:\n{said}")
                check("warning:" not in said, f"a good build printed the compilers' warnings:\n{said[:2000]}")
                check("built default in" in said, f"no line with the build's time:\n{said}")
                return
            check(result.returncode != 0, "./nuvlox build exited 0 although the build failed")
            check(lines[-3] in said and lines[-2] in said, f"the failed command and its message were not shown:\n{said[-3000:]}")
            check(said.count("warning: unused parameter") < 10, "the warnings before the failure were printed too")
            killed = "killed (out of memory?)" in said
            check(killed == ("Killed signal" in lines[-2]), f"a killed compiler {'not ' if not killed else ''}reported as killed:\n{said[-2000:]}")
    return case


def add_options(parser):
    parser.add_argument("--nuvlox", default=str(Path(__file__).resolve().parents[2] / "nuvlox"),
                        help="the ./nuvlox under test (default: this tree's)")


if __name__ == "__main__":
    table = {name: setup_case(*row) for name, row in ROWS.items()}
    table.update({name: build_case(*build) for name, build in BUILDS.items()})
    cases.run(table, add_options=add_options, description=__doc__)
