#!/usr/bin/python3
"""The release artefacts checked the way users meet them, one CTest test per case (label package;
tools/package/CMakeLists.txt registers them, with the fixtures each needs).

The .deb: lintian, its exact file list, its fields, installed with dpkg into a scratch root (never
this machine's /usr), its binaries' links to Debian's image libraries, the host, factory and
allocation tests against its bundles, the CLAP tests against its CLAP file, lilv finding its LV2
bundle, a render through the packaged tool from there, and an upgrade over an earlier version.
The tarball: its file list and notices, and its bundle and CLAP file, unpacked, through the same
tests. The installer: its version resource, and under wine in a prefix of its own a silent
install, the installed bundle, CLAP file and presets, the uninstall entry, the Windows probes
against the installed DLLs, a silent uninstall, and an upgrade over an earlier version. The zip's
file list, and SHA256SUMS.

The artefacts are made by the fixture case `artefacts` (tools/package/package.sh into the scratch
folder), the earlier version's by `earlier-artefacts`, the wine prefix by `installer.wine-prefix`.
The Windows tree (--windows-build-dir) holds the Windows module and the probe; where it is not
built, the cases that need it skip and say so.
"""
import difflib
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import wave
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
# CTest's runs set PYTHONPATH; the listing at configure time and runs by hand do not.
sys.path.insert(0, str(HERE.parents[1] / "tests/support"))
from nuvloxtest import cases  # noqa: E402
from nuvloxtest.cases import Skip  # noqa: E402
WINE = "/usr/lib/wine/wine64"
IMPULSE_HEIGHT = 0x400000  # 0.5 in 24-bit samples
# Lintian tags this package keeps, each with its reason in the release notes (none today).
KEPT_LINTIAN_TAGS = []


# ---------------------------------------------------------------------------------------------
# Where things are

class Release:
    """The facts of both builds, the artefacts' names and the scratch folders of the checks."""

    def __init__(self, facts, options):
        self.facts = facts
        self.options = options
        self.version = facts["version"]
        self.product = facts["product"]
        self.vendor = facts["vendor"]
        self.package = facts["package"]
        self.build = Path(facts["build_dir"])
        self.scratch = Path(options.scratch)
        self.scratch.mkdir(parents=True, exist_ok=True)
        self.dist = self.scratch / "dist"
        self.earlier = self.scratch / "earlier"
        self.deb = self.dist / f"{self.package}_{self.version}_amd64.deb"
        self.tarball_top = f"{self.product}-{self.version}-linux-x86_64"
        self.tarball = self.dist / f"{self.tarball_top}.tar.gz"
        self.zip_top = f"{self.product}-{self.version}-windows-x64"
        self.zip = self.dist / f"{self.zip_top}.zip"
        self.installer = self.dist / f"{self.product}-{self.version}-windows-x64-setup.exe"
        self.sums = self.dist / "SHA256SUMS"
        self.root = self.scratch / "root"
        self.windows_build = Path(options.windows_build_dir)
        self.programs = dict(item.split("=", 1) for item in options.program)

    # The system-wide install folders, as the install rules put them under a prefix.
    def installed(self, prefix, kind):
        names = self.facts["bundle_names"]
        where = self.facts["install"]
        return {
            "vst3": prefix / where["vst3"] / names["vst3"],
            "lv2": prefix / where["lv2"] / names["lv2"],
            "clap": prefix / where["clap"] / names["clap"],
            "presets": prefix / where["vst3_presets"],
        }[kind]

    def windows_facts(self):
        """The Windows tree's facts, or a skip naming what is missing."""
        path = self.windows_build / "nuvlox-facts.json"
        if not path.is_file():
            raise Skip(f"the Windows tree {self.windows_build} is not configured (./nuvlox windows, "
                       "or configure this tree with -DNUVLOX_WINDOWS_BUILD_DIR=...)")
        with open(path, encoding="utf-8") as f:
            facts = json.load(f)
        bundle = Path(facts["bundles"]["vst3"])
        if not bundle.is_dir():
            raise Skip(f"the Windows module is not built in {self.windows_build} (./nuvlox windows)")
        if facts["version"] != self.version:
            raise AssertionError(f"the Windows tree is version {facts['version']}, this one {self.version}")
        return facts

    def windows_bundle(self):
        return Path(self.windows_facts()["bundles"]["vst3"])

    def windows_clap(self):
        return Path(self.windows_facts()["bundles"]["clap"])


def need(*tools):
    """Each tool as PROGRAM:PACKAGE; a missing one skips the case, naming the package."""
    for tool in tools:
        program, package = tool.split(":")
        if not (shutil.which(program) or os.access(program, os.X_OK)):
            raise Skip(f"{program} is missing (Debian package {package}; ./nuvlox setup)")


def run(command, check=True, **kwargs):
    """Runs a command with its output captured; a failure shows the command and its output."""
    result = subprocess.run([str(c) for c in command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors="replace", **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} exited with {result.returncode}:\n"
                             f"{tail(result.stdout)}")
    return result


def tail(text, lines=40):
    return "\n".join(text.splitlines()[-lines:])


def same_list(expected, actual, what):
    if expected != actual:
        raise AssertionError(f"{what} differs from what is intended:\n" + "\n".join(
            difflib.unified_diff(expected, actual, "intended", "actual", lineterm="")))


def expected_list(name, release, top=""):
    """An intended file list; @TOP@ is the archive's top folder, @VENDOR@ the vendor's name."""
    lines = (HERE / name).read_text(encoding="utf-8").splitlines()
    return [line.replace("@TOP@", top).replace("@VENDOR@", release.vendor) for line in lines]


def need_artefact(path):
    if not path.is_file():
        raise AssertionError(f"no {path}: the fixture case package.artefacts makes it")


# ---------------------------------------------------------------------------------------------
# Fixtures: the artefacts, the earlier version's, the scratch root, the wine prefix

def package_sh(release, *arguments):
    need("lintian:lintian", "dpkg-shlibdeps:dpkg-dev", "cpack:cmake")
    command = [HERE / "package.sh", *arguments]
    run(command)


def windows_built(release):
    try:
        release.windows_facts()
        return True
    except Skip:
        return False


def case_artefacts(release):
    """Fixture: the release artefacts made from the two builds, as ./nuvlox package makes them
    (the Linux ones alone where the Windows tree is not built)."""
    if windows_built(release):
        need("makensis:nsis", "zip:zip")
        package_sh(release, release.build, release.windows_build, release.dist)
    else:
        package_sh(release, "--linux-only", release.build, release.dist)
    need_artefact(release.deb)


def case_earlier_artefacts(release):
    """Fixture: a .deb and an installer of a lower version, for the upgrade checks."""
    if windows_built(release):
        need("makensis:nsis")
        package_sh(release, "--earlier", release.build, release.windows_build, release.earlier)
    else:
        package_sh(release, "--earlier", "--linux-only", release.build, release.earlier)


def new_root(root):
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("info", "updates", "triggers"):
        (root / "var/lib/dpkg" / folder).mkdir(parents=True)
    for name in ("status", "available"):
        (root / "var/lib/dpkg" / name).touch()


def dpkg_in(root, *arguments):
    """dpkg on a scratch root, which has no libraries of its own: the binaries run on this
    machine's."""
    return run(["dpkg", f"--root={root}", "--force-depends", "--force-not-root", *arguments])


def installed_version(root):
    return run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-W", "-f=${Version} ${Status}\n",
                "nuvlox"], check=False).stdout.strip()


def case_deb_install(release):
    """Fixture and check: the .deb installs into a scratch root and its files verify."""
    need("dpkg:dpkg")
    need_artefact(release.deb)
    new_root(release.root)
    dpkg_in(release.root, "-i", release.deb)
    got = installed_version(release.root)
    assert got == f"{release.version} install ok installed", f"dpkg-query says {got!r}"
    dpkg_in(release.root, "--verify", release.package)


# ---------------------------------------------------------------------------------------------
# The .deb

def case_deb_lintian(release):
    need("lintian:lintian")
    need_artefact(release.deb)
    suppress = ["--suppress-tags", ",".join(KEPT_LINTIAN_TAGS)] if KEPT_LINTIAN_TAGS else []
    result = run(["lintian", "--fail-on", "error,warning", *suppress, release.deb], check=False)
    output = "\n".join(line for line in result.stdout.splitlines() if "running with root privileges" not in line)
    print(output)
    assert result.returncode == 0, f"lintian reports errors or warnings:\n{output}"


def deb_field(release, name):
    return run(["dpkg-deb", "-f", release.deb, name]).stdout.strip()


def case_deb_file_list(release):
    """The exact file list and modes (names may hold spaces: the vendor's preset folder does)."""
    need("dpkg-deb:dpkg")
    need_artefact(release.deb)
    listing = run(["dpkg-deb", "-c", release.deb]).stdout.splitlines()
    actual = [re.sub(r"^(\S+) +(\S+ +){4}", r"\1 ", line) for line in listing]
    same_list(expected_list("deb-contents.txt", release), actual, "the .deb's file list")


def case_deb_control_fields(release):
    """Package, version, architecture, and Depends computed from the binaries: the C and C++
    runtimes and the libraries JUCE links."""
    need("dpkg-deb:dpkg")
    need_artefact(release.deb)
    for name, want in (("Package", release.package), ("Version", release.version), ("Architecture", "amd64")):
        assert deb_field(release, name) == want, f"{name}: {deb_field(release, name)!r}, want {want!r}"
    depends = deb_field(release, "Depends")
    for library in ("libc6 (>=", "libstdc++6 (>=", "libfreetype6", "libpng16-16"):
        assert library in depends, f"Depends lacks {library}: {depends}"


def case_deb_tool_versions(release):
    for tool in ("nuvlox-render", "nuvlox-inspect"):
        got = run([release.root / "usr/bin" / tool, "--version"]).stdout.strip()
        assert got == f"{tool} {release.version}", f"{tool} --version says {got!r}"


def linked_not_embedded(*files):
    """zlib, libpng and libjpeg come from Debian's shared libraries: each binary needs them by
    soname and holds none of their code (their version banners would be in its data)."""
    need("readelf:binutils")
    banners = re.compile(rb"(in|de)flate [0-9]+\.[0-9][0-9.]* Copyright|libpng version [0-9]|"
                         rb"Independent JPEG Group|libjpeg-turbo version")
    problems = []
    for file in files:
        dynamic = run(["readelf", "-d", file]).stdout
        needed = set(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic))
        problems += [f"{file} does not link {lib}" for lib in ("libz.so.1", "libpng16.so.16", "libjpeg.so.62")
                     if lib not in needed]
        found = banners.search(Path(file).read_bytes())
        if found:
            problems.append(f"{file} holds a copy of zlib, libpng or libjpeg ({found.group(0)!r})")
    assert not problems, "\n".join(problems)


def case_deb_links_system_image_libraries(release):
    root = release.root
    vst3 = release.installed(root / "usr", "vst3")
    linked_not_embedded(*sorted((vst3 / "Contents").glob("*-linux/*.so")),
                        *sorted(release.installed(root / "usr", "lv2").glob("*.so")),
                        release.installed(root / "usr", "clap"),
                        root / "usr/bin/nuvlox-render", root / "usr/bin/nuvlox-inspect")


def bundle_tests(release, program, pattern, vst3, presets=None, lv2=None, gtest_filter=None):
    """A test program of the build run against a packaged artefact: NUVLOX_VST3 the VST3 bundle,
    NUVLOX_LV2 the LV2 one where the artefact has it (the program's HOME then holds only that
    one, for JUCE's LV2 hosting looks in ~/.lv2), NUVLOX_VST3_PRESETS the factory presets. Fails
    too when no test matching PATTERN passed, so that a renamed or filtered test cannot pass the
    check by running nothing."""
    executable = release.programs.get(program)
    if not executable:
        raise Skip(f"{program} is not built in this tree (see tests/CMakeLists.txt)")
    (release.scratch / "homes").mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=release.scratch / "homes") as home:
        env = {k: v for k, v in os.environ.items() if not k.startswith("NUVLOX_VST3") and k != "NUVLOX_LV2"}
        env.update(HOME=home, NUVLOX_VST3=str(vst3))
        if presets:
            env["NUVLOX_VST3_PRESETS"] = str(presets)
        if lv2:
            env["NUVLOX_LV2"] = str(lv2)
            (Path(home) / ".lv2").mkdir()
            (Path(home) / ".lv2" / release.facts["bundle_names"]["lv2"]).symlink_to(lv2)
        if gtest_filter:
            env["GTEST_FILTER"] = gtest_filter
        result = run([executable], check=False, env=env)
    shown = "\n".join(line for line in result.stdout.splitlines() if not re.match(r"^\[ +(RUN|OK) +\]", line))
    assert result.returncode == 0, f"{program} exited with {result.returncode}:\n{tail(shown)}"
    assert re.search(rf"^\[ +OK \] {pattern}", result.stdout, re.M), f"no test matching {pattern} passed"
    print("\n".join(line for line in result.stdout.splitlines() if line.startswith("[  PASSED  ]")))


def clap_tests(release, program, pattern, clap):
    """A CLAP test program of the build run against a packaged Nuvlox.clap (NUVLOX_CLAP), in a
    HOME of its own; fails too when no test matching PATTERN passed."""
    executable = release.programs.get(program)
    if not executable:
        raise Skip(f"{program} is not built in this tree (see tests/clap/CMakeLists.txt)")
    assert Path(clap).is_file(), f"no {clap}"
    (release.scratch / "homes").mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=release.scratch / "homes") as home:
        env = dict(os.environ, HOME=home, NUVLOX_CLAP=str(clap))
        result = run([executable], check=False, env=env)
    shown = "\n".join(line for line in result.stdout.splitlines() if not re.match(r"^\[ +(RUN|OK) +\]", line))
    assert result.returncode == 0, f"{program} exited with {result.returncode}:\n{tail(shown)}"
    assert re.search(rf"^\[ +OK \] {pattern}", result.stdout, re.M), f"no test matching {pattern} passed"
    print("\n".join(line for line in result.stdout.splitlines() if line.startswith("[  PASSED  ]")))


def deb_bundles(release):
    usr = release.root / "usr"
    return dict(vst3=release.installed(usr, "vst3"), lv2=release.installed(usr, "lv2"),
                presets=release.installed(usr, "presets"))


def case_deb_host_tests(release):
    """The host tests against the installed bundle and presets; golden states restore byte for byte."""
    bundle_tests(release, "NuvloxHostTests", r"HostedNuvlox\.Golden", **deb_bundles(release))


def case_deb_factory_tests(release):
    """The installed module's factory, exports and moduleinfo.json."""
    bundle_tests(release, "NuvloxFactoryTests", r"RawModule\.ModuleInfoMatchesTheFactory", **deb_bundles(release))


def case_deb_hosted_realtime(release):
    """No heap calls on the audio thread of the installed bundles under automation."""
    bundle_tests(release, "NuvloxHostRealtimeTests", r"HostedRealtime\.AudioThreadNeverAllocates",
                 **deb_bundles(release))


def case_deb_raw_vst3_realtime(release):
    """No heap calls on the audio thread of the installed VST3 module, driven raw with changes in
    every block."""
    bundle_tests(release, "NuvloxRawRealtimeTests", r"RawVst3Realtime\.AudioThreadNeverAllocates",
                 gtest_filter="RawVst3Realtime.*", **deb_bundles(release))


def case_deb_raw_lv2_realtime(release):
    """No heap calls on the audio thread of the installed LV2 bundle through lilv, changes in
    every block."""
    bundle_tests(release, "NuvloxRawRealtimeTests", r"Lv2Realtime\.AudioThreadNeverAllocates",
                 gtest_filter="Lv2Realtime.*", **deb_bundles(release))


def case_deb_clap_tests(release):
    """The CLAP tests against the installed Nuvlox.clap: the VST3 form's samples, events, state."""
    clap_tests(release, "NuvloxClapTests", r"ClapHosted\.ImpulseMatchesTheVst3RenderSampleForSample",
               release.installed(release.root / "usr", "clap"))


def case_deb_clap_realtime(release):
    """No heap calls on the audio thread of the installed Nuvlox.clap, events in every block."""
    clap_tests(release, "NuvloxClapRealtimeTests", r"ClapRealtime\.AudioThreadNeverAllocates",
               release.installed(release.root / "usr", "clap"))


def case_deb_lilv_describes(release):
    """lilv finds the installed LV2 bundle where the package put it, and reads its name and URI."""
    need("lv2ls:lilv-utils", "lv2info:lilv-utils")
    uri = release.facts["lv2_uri"]
    lv2_dir = release.installed(release.root / "usr", "lv2")
    env = dict(os.environ, LV2_PATH=str(lv2_dir.parent))
    listing = run(["lv2ls"], env=env).stdout.strip()
    assert listing == uri, f"lv2ls lists {listing!r}"
    info = run(["lv2info", uri], env=env).stdout
    assert uri in info.splitlines(), info
    assert re.search(rf"^\s+Name: +{re.escape(release.product)}$", info, re.M), info
    assert f"Bundle:            file://{lv2_dir}/" in info, info


def write_impulse(path, rate):
    frames = bytearray(200 * 6)
    frames[0:3] = frames[3:6] = IMPULSE_HEIGHT.to_bytes(3, "little")
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(3)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def check_taps(path, taps):
    """The render of the impulse at vael 50: dry and the six taps, nothing else."""
    rate = taps["sample_rate"]
    with wave.open(str(path), "rb") as f:
        shape = (f.getnchannels(), f.getsampwidth(), f.getframerate())
        assert shape == (2, 3, rate), f"{path}: {shape[0]} channels, {8 * shape[1]} bits, {shape[2]} Hz"
        data = f.readframes(f.getnframes())
    count = len(data) // 6
    positions = (taps["left"], taps["right"])
    problems = []
    if count < 200 + max(positions[1] + positions[0]):
        problems.append(f"{count} frames: the longest tap's tail is missing")
    tap = round(IMPULSE_HEIGHT * taps["gain_half"])
    for channel in range(2):
        want = {0: IMPULSE_HEIGHT}
        want.update({t: tap for t in positions[channel]})
        for i in range(count):
            offset = 6 * i + 3 * channel
            got = int.from_bytes(data[offset:offset + 3], "little", signed=True)
            if abs(got - want.get(i, 0)) > 1:
                problems.append(f"channel {channel} sample {i}: {got}, want {want.get(i, 0)}")
    assert not problems, "\n".join(problems[:10])


def case_deb_render_with_packaged_tool(release):
    """No --plugin and a home without ~/.vst3: the packaged tool finds the bundle of its own
    package and renders the six taps."""
    with tempfile.TemporaryDirectory(dir=release.scratch) as work:
        work = Path(work)
        (work / "home").mkdir()
        write_impulse(work / "impulse.wav", release.facts["taps"]["sample_rate"])
        run([release.root / "usr/bin/nuvlox-render", work / "impulse.wav", work / "rendered.wav", "--vael", "50"],
            env=dict(os.environ, HOME=str(work / "home")))
        check_taps(work / "rendered.wav", release.facts["taps"])


def case_deb_upgrade(release):
    """An upgrade over an earlier version leaves one copy (the earlier bundle's extra file is
    gone); removal leaves nothing."""
    need("dpkg:dpkg")
    need_artefact(release.deb)
    earlier = sorted(release.earlier.glob(f"{release.package}_*_amd64.deb"))
    assert earlier, f"no earlier .deb in {release.earlier}: the fixture case package.earlier-artefacts makes it"
    root = release.scratch / "upgrade-root"
    new_root(root)
    dpkg_in(root, "-i", earlier[0])
    stale = release.installed(root / "usr", "vst3") / "Contents/Resources/earlier-version-only.txt"
    assert stale.is_file(), "the earlier package did not install"
    dpkg_in(root, "-i", release.deb)
    assert installed_version(root) == f"{release.version} install ok installed", installed_version(root)
    packages = run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-W", "-f=${Package}\n"]).stdout.split()
    assert packages == [release.package], f"installed packages: {packages}"
    listing = run(["dpkg-deb", "-c", release.deb]).stdout.splitlines()
    packaged = sorted(re.sub(r"^(\S+ +){5}\.", "", line) for line in listing if not line.startswith("d"))
    present = sorted("/" + str(p.relative_to(root)) for p in (root / "usr").rglob("*") if not p.is_dir())
    same_list(packaged, present, "the files under usr/ after the upgrade")
    dpkg_in(root, "-r", release.package)
    left = [str(p) for p in (root / "usr").rglob("*") if not p.is_dir()] if (root / "usr").exists() else []
    assert not left, "left after removal:\n" + "\n".join(left)


# ---------------------------------------------------------------------------------------------
# The tarball

def unpacked_tarball(release):
    """The tarball unpacked into a scratch folder of the case's own."""
    need_artefact(release.tarball)
    folder = Path(tempfile.mkdtemp(dir=release.scratch, prefix="tarball-"))
    with tarfile.open(release.tarball) as tar:
        tar.extractall(folder)
    top = folder / release.tarball_top
    return dict(vst3=top / release.facts["bundle_names"]["vst3"], presets=top / "Presets"), top


def case_tarball_clap_tests(release):
    _, top = unpacked_tarball(release)
    clap_tests(release, "NuvloxClapTests", r"ClapHosted\.ImpulseMatchesTheVst3RenderSampleForSample",
               top / release.facts["bundle_names"]["clap"])


def case_tarball_file_list(release):
    need_artefact(release.tarball)
    with tarfile.open(release.tarball) as tar:
        actual = [m.name + ("/" if m.isdir() else "") for m in tar.getmembers()]
    same_list(expected_list("tar-contents.txt", release, release.tarball_top), actual, "the tarball's file list")


def case_tarball_copyright_is_the_debs(release):
    """Its COPYRIGHT is the .deb's copyright file."""
    need("dpkg-deb:dpkg")
    need_artefact(release.deb)
    _, top = unpacked_tarball(release)
    data = run(["sh", "-c", 'dpkg-deb --fsys-tarfile "$1" | tar -xOf - "./usr/share/doc/$2/copyright"', "copyright",
                release.deb, release.package]).stdout
    assert (top / "COPYRIGHT").read_text(encoding="utf-8") == data, "the tarball's COPYRIGHT differs from the .deb's"


def case_tarball_links_system_image_libraries(release):
    bundles, _ = unpacked_tarball(release)
    linked_not_embedded(*sorted((bundles["vst3"] / "Contents").glob("*-linux/*.so")),
                        bundles["vst3"].parent / release.facts["bundle_names"]["clap"])


def case_tarball_host_tests(release):
    bundles, _ = unpacked_tarball(release)
    bundle_tests(release, "NuvloxHostTests", r"HostedNuvlox\.Golden", **bundles)


def case_tarball_factory_tests(release):
    bundles, _ = unpacked_tarball(release)
    bundle_tests(release, "NuvloxFactoryTests", r"RawModule\.ModuleInfoMatchesTheFactory", **bundles)


def case_tarball_hosted_realtime(release):
    bundles, _ = unpacked_tarball(release)
    bundle_tests(release, "NuvloxHostRealtimeTests", r"HostedRealtime\.AudioThreadNeverAllocates", **bundles)


def case_tarball_raw_vst3_realtime(release):
    bundles, _ = unpacked_tarball(release)
    bundle_tests(release, "NuvloxRawRealtimeTests", r"RawVst3Realtime\.AudioThreadNeverAllocates",
                 gtest_filter="RawVst3Realtime.*", **bundles)


# ---------------------------------------------------------------------------------------------
# The zip and the checksums

def case_zip_file_list(release):
    release.windows_facts()
    need_artefact(release.zip)
    with zipfile.ZipFile(release.zip) as z:
        actual = z.namelist()
    same_list(expected_list("zip-contents.txt", release, release.zip_top), actual, "the zip's file list")


def case_sha256sums(release):
    """SHA256SUMS covers the artefacts (the four, or the Linux two where no Windows tree is built)
    and matches them."""
    need_artefact(release.sums)
    listed = {}
    for line in release.sums.read_text(encoding="utf-8").splitlines():
        digest, name = line.split(maxsplit=1)
        listed[name.lstrip("*")] = digest
    made = [release.deb, release.tarball] + ([release.zip, release.installer] if windows_built(release) else [])
    want = sorted(p.name for p in made)
    assert sorted(listed) == want, f"SHA256SUMS lists {sorted(listed)}, want {want}"
    for name, digest in listed.items():
        actual = hashlib.sha256((release.dist / name).read_bytes()).hexdigest()
        assert actual == digest, f"{name}: sha256 {actual}, SHA256SUMS says {digest}"


# ---------------------------------------------------------------------------------------------
# The installer under wine

class Wine:
    """One wine prefix in the scratch folder, shared by the installer cases in their order."""

    UNINSTALL_KEYS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"

    def __init__(self, release):
        release.windows_facts()
        need(f"{WINE}:wine64", "wineserver:wine", "wineboot:wine")
        self.release = release
        self.prefix = release.scratch / "wine"
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        product = release.product
        drive = self.prefix / "drive_c"
        self.vst3_dir = drive / "Program Files/Common Files/VST3"
        self.clap_dir = drive / "Program Files/Common Files/CLAP"
        self.uninstaller_dir = drive / f"Program Files/{product}"
        # %ALLUSERSPROFILE% in wine is C:\ProgramData.
        self.vendor_preset_dir = drive / "ProgramData/VST3 Presets" / release.vendor
        self.key = rf"{self.UNINSTALL_KEYS}\{product}"
        self.uninstaller = rf"C:\Program Files\{product}\Uninstall.exe"

    def run(self, *command, check=True):
        """A Windows program, waited for with everything it started (an uninstaller re-launches
        itself)."""
        result = run([WINE, *command], check=False, env=self.env)
        subprocess.run(["wineserver", "--wait"], env=self.env, check=False)
        if check and result.returncode != 0:
            raise AssertionError(f"{command[0]} exited with {result.returncode}:\n{tail(result.stdout)}")
        return result

    def entry_values(self):
        """The uninstall entry's values by name (none when there is no entry)."""
        output = run([WINE, "reg", "query", self.key], check=False, env=self.env).stdout
        values = {}
        for line in output.replace("\r", "").splitlines():
            fields = line.split(None, 2)
            if len(fields) >= 2 and fields[1].startswith("REG_"):
                values[fields[0]] = fields[2] if len(fields) == 3 else ""
        return values

    def entry_count(self):
        """Uninstall entries anywhere in the 64-bit view whose display name is the product's."""
        output = run([WINE, "reg", "query", self.UNINSTALL_KEYS, "/s"], check=False, env=self.env).stdout
        pattern = re.compile(rf"^ +DisplayName +REG_SZ +{re.escape(self.release.product)}$")
        return sum(1 for line in output.replace("\r", "").splitlines() if pattern.match(line))

    def installed_bundle(self):
        return self.vst3_dir / self.release.facts["bundle_names"]["vst3"]

    def installed_clap(self):
        return self.clap_dir / self.release.facts["bundle_names"]["clap"]


def built_dll(bundle):
    dlls = sorted((bundle / "Contents").glob("x86_64-win/*"))
    assert len(dlls) == 1, f"{bundle}: {dlls}"
    return dlls[0]


def case_installer_version_resource(release):
    """The installer's version resource names this release and the vendor."""
    release.windows_facts()
    need_artefact(release.installer)
    try:
        import pefile
    except ImportError:
        raise Skip("pefile is missing (Debian package python3-pefile; ./nuvlox setup)") from None
    pe = pefile.PE(str(release.installer))
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0]
    version = release.version
    numbers = tuple(int(n) for n in (version + ".0").split("."))
    want = {"ProductVersion": version, "FileVersion": version, "CompanyName": release.vendor,
            "ProductName": release.product}
    problems = [f"{k} is {strings.get(k)!r}, want {v!r}" for k, v in want.items() if strings.get(k) != v]
    got = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF, fixed.ProductVersionLS >> 16,
           fixed.ProductVersionLS & 0xFFFF)
    if got != numbers:
        problems.append(f"fixed product version {got}, want {numbers}")
    if pe.FILE_HEADER.Machine != 0x8664:
        problems.append(f"machine 0x{pe.FILE_HEADER.Machine:x}, want x86-64")
    assert not problems, "\n".join(problems)


def case_installer_wine_prefix(release):
    """Fixture and check: a fresh wine prefix."""
    release.windows_facts()
    wine = Wine(release)
    if wine.prefix.exists():
        # A wine server left by an interrupted run goes with its prefix.
        subprocess.run(["wineserver", "-k"], env=wine.env, check=False)
        shutil.rmtree(wine.prefix)
    run(["wineboot", "--init"], env=wine.env)
    subprocess.run(["wineserver", "--wait"], env=wine.env, check=False)
    assert (wine.prefix / "system.reg").is_file(), "wineboot made no prefix"


def silent_install(release, wine, installer):
    bundle = release.windows_bundle()
    wine.run(installer, "/S")
    dll = wine.installed_bundle() / built_dll(bundle).relative_to(bundle)
    assert dll.is_file(), f"no {dll}"
    assert dll.read_bytes() == built_dll(bundle).read_bytes(), "the installed DLL differs from the built one"
    clap = wine.installed_clap()
    assert clap.is_file(), f"no {clap}"
    assert clap.read_bytes() == release.windows_clap().read_bytes(), "the installed CLAP file differs from the built one"


def case_installer_install(release):
    """Fixture and check: a silent install puts the DLL in the VST3 folder."""
    release.windows_facts()
    need_artefact(release.installer)
    silent_install(release, Wine(release), release.installer)


def tree(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


def bundle_is_the_build(release, wine):
    same_list(tree(release.windows_bundle()), tree(wine.installed_bundle()), "the installed bundle")


def presets_are_the_built_ones(release, wine):
    """Exactly the build's factory presets, byte for byte (an earlier version's extra one is gone)."""
    built = Path(release.facts["factory_presets"]["vst3_dir"])
    installed = wine.vendor_preset_dir / release.product
    same_list(tree(built), tree(installed), "the installed factory presets")
    for name in tree(built):
        assert (built / name).read_bytes() == (installed / name).read_bytes(), f"{name} differs"


def uninstall_entry(release, wine):
    want = {"DisplayName": release.product, "DisplayVersion": release.version, "Publisher": release.vendor,
            "UninstallString": f'"{wine.uninstaller}"', "QuietUninstallString": f'"{wine.uninstaller}" /S'}
    values = wine.entry_values()
    problems = [f"{name} is {values.get(name)!r}, want {value!r}" for name, value in want.items()
                if values.get(name) != value]
    if not (wine.uninstaller_dir / "Uninstall.exe").is_file():
        problems.append(f"no uninstaller at {wine.uninstaller_dir}")
    count = wine.entry_count()
    if count != 1:
        problems.append(f"{count} entries named {release.product}")
    assert not problems, "\n".join(problems)


def case_installer_bundle_is_the_build(release):
    bundle_is_the_build(release, Wine(release))


def case_installer_presets_are_the_built_ones(release):
    presets_are_the_built_ones(release, Wine(release))


def case_installer_uninstall_entry(release):
    """The uninstall entry with name, version, publisher, and the uninstaller outside the bundle."""
    uninstall_entry(release, Wine(release))


def case_installer_clap_probe(release):
    """The Windows CLAP probe passes against the installed Nuvlox.clap, where CLAP hosts look."""
    wine = Wine(release)
    probe = release.windows_build / "nuvlox-clap-win-probe.exe"
    assert probe.is_file(), f"no {probe}: the Windows tree builds it"
    target = "C:\\Program Files\\Common Files\\CLAP\\" + release.facts["bundle_names"]["clap"]
    result = wine.run(probe, target, check=False)
    print(result.stdout)
    assert result.returncode == 0, f"the CLAP probe exited with {result.returncode}"


def case_installer_probe(release):
    """The Windows probe passes against the installed DLL (under Xvfb: it opens the editor)."""
    need("xvfb-run:xvfb")
    wine = Wine(release)
    bundle = release.windows_bundle()
    probe = release.windows_build / "tools/windows/nuvlox-win-probe.exe"
    assert probe.is_file(), f"no {probe}: ./nuvlox windows builds it"
    dll = built_dll(bundle).relative_to(bundle)
    target = "C:\\Program Files\\Common Files\\VST3\\" + "\\".join(
        (release.facts["bundle_names"]["vst3"],) + dll.parts)
    result = run(["xvfb-run", "--auto-servernum", "--server-args=-screen 0 1280x800x24",
                  "sh", "-c", '"$1" "$2" "$3"; code=$?; wineserver --wait; exit $code', "probe",
                  WINE, probe, target], check=False, env=wine.env)
    print("\n".join(line for line in result.stdout.splitlines() if not line.startswith("X connection to")))
    assert result.returncode == 0, f"the probe exited with {result.returncode}"


def leftovers(product, shared, own):
    """What an uninstall left: anything named for the product below the shared folders it wrote
    into (only the part below each folder counts, so that a prefix whose own path holds the
    product's name is no leftover), and the folders that were the installer's own."""
    left = [str(p) for folder in shared if folder.exists() for p in folder.rglob("*")
            if product.lower() in str(p.relative_to(folder)).lower()]
    return sorted(set(left + [str(folder) for folder in own if folder.exists()]))


def case_installer_leftovers_below_written_folders(release):
    """The leftover check reads only below the folders the installer writes, from any path."""
    p = release.product
    rows = [
        # (files in the prefix after an uninstall, what the check must report)
        ((), ()),
        (("VST3/Other.vst3/x",), ()),
        ((f"VST3/{p}.vst3/Contents/x",), (f"VST3/{p}.vst3", f"VST3/{p}.vst3/Contents", f"VST3/{p}.vst3/Contents/x")),
        ((f"CLAP/{p.lower()}.clap",), (f"CLAP/{p.lower()}.clap",)),
        ((f"{p}/Uninstall.exe",), (p,)),
    ]
    for left, expected in rows:
        with tempfile.TemporaryDirectory() as scratch:
            # The prefix lies below folders named for the product, as in a clone named after it.
            prefix = Path(scratch) / p.lower() / p / "drive_c"
            for folder in ("VST3", "CLAP"):
                (prefix / folder).mkdir(parents=True)
            for name in left:
                (prefix / name).parent.mkdir(parents=True, exist_ok=True)
                (prefix / name).write_text("x")
            found = leftovers(p, shared=(prefix / "VST3", prefix / "CLAP"), own=(prefix / p, prefix / "Presets"))
            want = sorted(str(prefix / name) for name in expected)
            assert found == want, f"with {left or 'nothing'} left: found {found}, expected {want}"


def silent_uninstall(release, wine):
    """A silent uninstall leaves no files (presets and the vendor's preset folder too: it held
    only ours) and no entry."""
    wine.run(wine.uninstaller, "/S")
    left = leftovers(release.product, shared=(wine.vst3_dir, wine.clap_dir),
                     own=(wine.uninstaller_dir, wine.vendor_preset_dir))
    assert not left, "left behind:\n" + "\n".join(left)
    assert not wine.entry_values(), "the uninstall entry is still there"
    count = wine.entry_count()
    assert count == 0, f"{count} entries named {release.product} remain"


def case_installer_uninstall(release):
    release.windows_facts()
    silent_uninstall(release, Wine(release))


def case_installer_upgrade(release):
    """Fixture and check: an upgrade over an earlier version leaves one copy (the earlier bundle's
    extra file and preset are gone) and one entry."""
    release.windows_facts()
    need_artefact(release.installer)
    wine = Wine(release)
    earlier = sorted(release.earlier.glob(f"{release.product}-*-windows-x64-setup.exe"))
    assert earlier, f"no earlier installer in {release.earlier}: the fixture case package.earlier-artefacts makes it"
    wine.run(earlier[0], "/S")
    stale = wine.installed_bundle() / "Contents/Resources/earlier-version-only.txt"
    assert stale.is_file(), "the earlier installer did not install"
    assert wine.entry_values().get("DisplayVersion") != release.version, "the earlier installer is not earlier"
    silent_install(release, wine, release.installer)
    bundle_is_the_build(release, wine)
    presets_are_the_built_ones(release, wine)
    uninstall_entry(release, wine)


def case_installer_uninstall_after_upgrade(release):
    """The uninstall after the upgrade leaves nothing."""
    release.windows_facts()
    silent_uninstall(release, Wine(release))


# ---------------------------------------------------------------------------------------------

CASES = {
    "artefacts": case_artefacts,
    "earlier-artefacts": case_earlier_artefacts,
    "deb.lintian": case_deb_lintian,
    "deb.file-list": case_deb_file_list,
    "deb.control-fields": case_deb_control_fields,
    "deb.install": case_deb_install,
    "deb.tool-versions": case_deb_tool_versions,
    "deb.links-system-image-libraries": case_deb_links_system_image_libraries,
    "deb.host-tests": case_deb_host_tests,
    "deb.factory-tests": case_deb_factory_tests,
    "deb.hosted-realtime": case_deb_hosted_realtime,
    "deb.raw-vst3-realtime": case_deb_raw_vst3_realtime,
    "deb.raw-lv2-realtime": case_deb_raw_lv2_realtime,
    "deb.clap-tests": case_deb_clap_tests,
    "deb.clap-realtime": case_deb_clap_realtime,
    "deb.lilv-describes": case_deb_lilv_describes,
    "deb.render-with-packaged-tool": case_deb_render_with_packaged_tool,
    "deb.upgrade": case_deb_upgrade,
    "tarball.file-list": case_tarball_file_list,
    "tarball.copyright-is-the-debs": case_tarball_copyright_is_the_debs,
    "tarball.links-system-image-libraries": case_tarball_links_system_image_libraries,
    "tarball.host-tests": case_tarball_host_tests,
    "tarball.factory-tests": case_tarball_factory_tests,
    "tarball.hosted-realtime": case_tarball_hosted_realtime,
    "tarball.raw-vst3-realtime": case_tarball_raw_vst3_realtime,
    "tarball.clap-tests": case_tarball_clap_tests,
    "zip.file-list": case_zip_file_list,
    "sha256sums": case_sha256sums,
    "installer.version-resource": case_installer_version_resource,
    "installer.wine-prefix": case_installer_wine_prefix,
    "installer.install": case_installer_install,
    "installer.bundle-is-the-build": case_installer_bundle_is_the_build,
    "installer.presets-are-the-built-ones": case_installer_presets_are_the_built_ones,
    "installer.uninstall-entry": case_installer_uninstall_entry,
    "installer.probe": case_installer_probe,
    "installer.clap-probe": case_installer_clap_probe,
    "installer.uninstall": case_installer_uninstall,
    "installer.upgrade": case_installer_upgrade,
    "installer.uninstall-after-upgrade": case_installer_uninstall_after_upgrade,
    "installer.leftovers-below-written-folders": case_installer_leftovers_below_written_folders,
}


def add_options(parser):
    parser.add_argument("--scratch", help="the checks' scratch folder (artefacts, roots, prefixes)")
    parser.add_argument("--windows-build-dir", help="the MinGW build of the Windows module")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="a test program of the build, run against the packaged bundles")


def with_release(case):
    return lambda facts, options: case(Release(facts, options))


if __name__ == "__main__":
    cases.run({name: with_release(case) for name, case in CASES.items()}, add_options=add_options,
              description=__doc__)
