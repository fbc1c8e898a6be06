"""Nuvlox's LV2 form in the hosts Linux users have beside a DAW: Audacity, which sees only control
ports and applies the effect with its factory presets, and jalv, which sets the plug-in's
properties on its command line and saves and restores its state. What each host plays is
checked against nuvlox-render (the VST3 bundle through JUCE's hosting) sample for sample.

    stage.py --bundle NUVLOX.lv2 --render TOOL --render-plugin NUVLOX.vst3 --presets LIST --work DIR

Each case prints "ok NAME" or "FAIL NAME: what differed"; the last line is
"hosts: N passed, N failed". The exit status is 1 when any case failed.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "daw"))

import wavfile  # noqa: E402  (shared with the DAW stage)
from lv2state import factory_presets, state_document, write_preset  # noqa: E402
from audacity import Audacity  # noqa: E402
from processes import Background, HostFailure, leftovers, run_bounded, wait_for  # noqa: E402

RATE = 48000
TIMEOUT = 60  # seconds for any one host step
PLUGIN_NAME = "Nuvlox"


class CaseFailure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise CaseFailure(what)


# ---------------------------------------------------------------------------------------------
# The plug-in's factory presets and its LV2 data


def bundle_triples(bundle):
    """The bundle's Turtle data as (subject, predicate, object) of N-Triples, through sordi."""
    triples = []
    for ttl in sorted(Path(bundle).glob("*.ttl")):
        out = subprocess.run(["sordi", "-o", "ntriples", ttl.as_uri()], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            m = re.match(r'(<[^>]*>|_:\S+) <([^>]*)> (.*) \.$', line)
            if m:
                triples.append((m.group(1).strip("<>"), m.group(2), m.group(3)))
    return triples


def bundle_presets(bundle):
    """{label: URI} of the LV2 presets the bundle holds."""
    triples = bundle_triples(bundle)
    rdf_type = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
    label = "http://www.w3.org/2000/01/rdf-schema#label"
    presets = {s for s, p, o in triples if p == rdf_type and o == "<http://lv2plug.in/ns/ext/presets#Preset>"}
    labels = {}
    for s, p, o in triples:
        if s in presets and p == label:
            labels[re.match(r'"(.*)"', o).group(1)] = s
    return labels


def plugin_uri(bundle):
    rdf_type = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
    found = {s for s, p, o in bundle_triples(bundle) if p == rdf_type and o == "<http://lv2plug.in/ns/lv2core#Plugin>"}
    if len(found) != 1:
        raise CaseFailure(f"the bundle describes {len(found)} plug-ins, not 1")
    return found.pop()


def property_symbols(bundle, uri):
    """{parameter name: the symbol jalv gives the property} for the plug-in's writable
    properties: jalv names a property by the last part of its URI, non-symbol characters as _."""
    writable = [o.strip("<>") for s, p, o in bundle_triples(bundle)
                if s == uri and p == "http://lv2plug.in/ns/ext/patch#writable"]
    symbols = {}
    for prop in writable:
        tail = re.split(r"[/#]", prop.rstrip("/#"))[-1]
        symbol = re.sub(r"[^A-Za-z0-9_]", "_", tail)
        symbols[prop.rsplit(":", 1)[-1]] = symbol
    return symbols


# ---------------------------------------------------------------------------------------------
# Audio


def impulse_file(path):
    """Half a second of stereo silence with one impulse per side at different times and levels,
    the left one on the very first sample: the dry paths, all six taps of each and any channel
    swap or offset show up sample by sample."""
    x = np.zeros((RATE // 2, 2), np.float32)
    x[0, 0] = 1.0
    x[4800, 1] = -0.5
    wavfile.write_float(path, x, RATE)
    return x


def render(stage, out, *options):
    argv = [str(stage.render_tool), str(stage.impulse_path), str(out), "--float", "--plugin",
            str(stage.render_plugin), *options]
    try:
        run_bounded(argv, stage.env, TIMEOUT, "nuvlox-render " + " ".join(options))
    except HostFailure as e:
        raise CaseFailure(str(e))
    samples, rate = wavfile.read_float(out)
    check(rate == RATE, f"nuvlox-render wrote {rate} Hz, not {RATE}")
    return samples


def settings_options(vael=None, wet=None):
    options = []
    if vael is not None:
        options += ["--vael", f"{vael:g}"]
    if wet is not None:
        options += ["--wet", "on" if wet else "off"]
    return options


def same_samples(got, want, host):
    """Sample-for-sample equality over the host's length (the render also holds the tail)."""
    check(got.shape[1] == 2, f"{host} gave {got.shape[1]} channels, not 2")
    check(len(got) <= len(want), f"{host} gave {len(got)} frames, more than the render's {len(want)}")
    want = want[:len(got)]
    check(np.any(want != 0), "the reference render is silent, so the comparison would prove nothing")
    diff = np.argwhere(got != want)
    if len(diff):
        frame, channel = diff[0]
        raise CaseFailure(
            f"{len(diff)} samples differ; first at frame {frame} channel {channel}: {host} "
            f"{got[frame, channel]:.9g}, nuvlox-render {want[frame, channel]:.9g}; largest difference "
            f"{np.max(np.abs(got - want)):.3g}")


def taps_of(samples, impulse):
    """Where the output holds something the dry input does not: the taps, frame by channel."""
    return [tuple(x) for x in np.argwhere((samples != 0) & (impulse[:len(samples)] == 0)).tolist()]


# ---------------------------------------------------------------------------------------------
# The stage


class Stage:
    def __init__(self, args):
        self.bundle = args.bundle.resolve()
        self.render_tool = args.render.resolve()
        self.render_plugin = args.render_plugin.resolve()
        self.work = args.work.resolve()
        self.presets = factory_presets(args.presets)
        self.home = self.work / "home"
        self.home.mkdir(parents=True)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_DATA_HOME": str(self.home / ".local" / "share"),
            "LANG": "C.UTF-8",
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
        }
        # A folder that holds the bundle under test and nothing else.
        self.lv2_path = self.work / "lv2"
        self.lv2_path.mkdir()
        (self.lv2_path / self.bundle.name).symlink_to(self.bundle)
        # A preset as another host saves one (jalv or Ardour, into ~/.lv2: the state and the
        # control ports' values): how a user of a host that sees only control ports gets a vael
        # its sliders do not reach exactly.
        self.own_preset = ("vael 80.25 wet on", 80.25, True)
        write_preset(self.lv2_path, self.own_preset[0], state_document(80.25, 1), {"vael": 80.25, "wet": 1.0})
        self.impulse_path = self.work / "impulse.wav"
        self.impulse = impulse_file(self.impulse_path)
        self.results = {}
        self.retries = []
        self.done = set()
        self.audacity = None
        self.jack = self.display = self.wm = None
        self.uri = plugin_uri(self.bundle)
        self.lv2_presets = bundle_presets(self.bundle)  # label -> URI

    def need(self, step):
        if step not in self.done and self.results.get(step) is not True:
            raise CaseFailure(f"not run: it needs {step}, which failed")

    def run_case(self, name, function, *args):
        started = time.monotonic()
        try:
            function(*args)
            self.results[name] = True
            print(f"ok {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception as e:  # noqa: BLE001 - any fault is this case's failure, named
            self.results[name] = False
            message = str(e) if isinstance(e, (CaseFailure, HostFailure)) else f"{type(e).__name__}: {e}"
            print(f"FAIL {name}: " + message.replace("\n", "\n  "), flush=True)

    # -- Audacity ---------------------------------------------------------------------------

    def audacity_check(self):
        """Audacity's own plug-in check at start-up (in its child process) finds Nuvlox valid and
        enables it; and the check was of Nuvlox alone."""
        self.audacity = Audacity(self.work / "audacity", self.lv2_path, TIMEOUT, files=[self.work])
        self.audacity.start()
        lv2 = {group: entry for group, entry in self.audacity.registry().items()
               if entry.get("EffectFamily") == "LV2"}
        check(len(lv2) >= 1, "Audacity registered no LV2 plug-in")
        paths = sorted(entry.get("Path") for entry in lv2.values())
        if self.audacity.isolated:
            check(paths == [self.uri], f"Audacity checked the LV2 plug-ins {paths}, not {self.uri} alone")
        entry = next((e for e in lv2.values() if e.get("Path") == self.uri), None)
        check(entry is not None, f"Audacity did not register {self.uri}")
        wrong = [f"{k}={entry.get(k)} (want {v})" for k, v in
                 {"Name": PLUGIN_NAME, "Valid": "1", "Enabled": "1", "EffectType": "Process"}.items()
                 if entry.get(k) != v]
        check(not wrong, "Audacity's record of Nuvlox: " + ", ".join(wrong))
        commands = self.audacity.command("GetInfo: Type=Commands Format=Brief")
        check(re.search(rf'^\s*"{PLUGIN_NAME}"', commands, re.M),
              f"Audacity's scripting offers no {PLUGIN_NAME}: command")
        self.done.add("Audacity with Nuvlox")

    def audacity_apply(self, name, setting):
        """A fresh track from the impulse file, Nuvlox applied to all of it, exported."""
        a = self.audacity
        a.command("SelectAll:")
        a.command("RemoveTracks:")
        a.command(f'Import2: Filename="{self.impulse_path}"')
        a.command("SelectAll:")
        a.command(f"{PLUGIN_NAME}: {setting}".strip())
        out = self.work / f"audacity-{name}.wav"
        a.command(f'Export2: Filename="{out}" NumChannels=2')
        check(out.is_file(), f"Audacity wrote no {out.name}")
        samples, rate = wavfile.read_float(out)
        check(rate == RATE, f"Audacity exported at {rate} Hz, not {RATE}")
        check(len(samples) == len(self.impulse), f"Audacity exported {len(samples)} frames, not {len(self.impulse)}")
        return samples

    def audacity_default(self):
        """Applied as it comes (the first use in a fresh configuration), it plays its defaults."""
        self.need("Audacity with Nuvlox")
        got = self.audacity_apply("default", "")
        same_samples(got, render(self, self.work / "render-default.wav"), "Audacity")

    def audacity_preset(self, preset):
        """Applied with a factory preset as Audacity's scripting names it, it plays that
        preset's values. (Audacity 3.2 takes a preset's control-port values into the settings it
        processes with, and restores the rest of the preset's state only into the instance its
        editor shows: with no port for vael or wet, a scripted preset plays the defaults.)"""
        self.need("Audacity with Nuvlox")
        check(preset.label in self.lv2_presets, f"the bundle holds no LV2 preset labelled {preset.label!r}")
        got = self.audacity_apply(preset.id, f'Use_Preset="Factory Preset:{preset.label}"')
        want = render(self, self.work / f"render-{preset.id}.wav", *settings_options(preset.vael, preset.wet))
        same_samples(got, want, f"Audacity with {preset.label!r}")

    def audacity_own_preset(self):
        """A preset saved by another host is among Audacity's presets for Nuvlox, and plays its
        values: the way to any vael in a host that sees only control ports."""
        self.need("Audacity with Nuvlox")
        label, vael, wet = self.own_preset
        got = self.audacity_apply("own-preset", f'Use_Preset="Factory Preset:{label}"')
        want = render(self, self.work / "render-own-preset.wav", *settings_options(vael, wet))
        same_samples(got, want, f"Audacity with {label!r}")

    # -- jalv -------------------------------------------------------------------------------

    def start_jack(self):
        """A JACK dummy server of our own name (no sound card, no clash with another server) and
        a virtual display with a small window manager for jalv's window."""
        self.env["JACK_DEFAULT_SERVER"] = f"nuvlox-hosts-{os.getpid()}"
        self.env["JACK_NO_AUDIO_RESERVATION"] = "1"
        self.env["JACK_NO_START_SERVER"] = "1"
        self.jack = Background(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "1024"],
                               self.env, self.work / "jackd.log", "jackd")
        ready = wait_for(lambda: b"server" in (self.work / "jackd.log").read_bytes() and self._jack_answers(), 15, 0.2)
        check(ready, "the JACK dummy server did not start\n" + self.jack.tail())
        display_file = self.work / "display"
        with open(display_file, "w") as fd:
            self.display = Background(["Xvfb", "-displayfd", str(fd.fileno()), "-screen", "0", "1280x800x24",
                                       "-nolisten", "tcp"], self.env, self.work / "xvfb.log", "Xvfb",
                                      pass_fds=(fd.fileno(),))
        number = wait_for(lambda: display_file.read_text().strip(), 15, 0.1)
        check(number, "Xvfb gave no display\n" + self.display.tail())
        self.env["DISPLAY"] = f":{number}"
        self.wm = Background(["matchbox-window-manager", "-use_titlebar", "no"], self.env, self.work / "wm.log", "wm")
        self.env["LV2_PATH"] = str(self.lv2_path)
        self.symbols = property_symbols(self.bundle, self.uri)
        check(set(self.symbols) >= {"vael", "wet"}, f"the plug-in's writable properties are {self.symbols}")
        self.done.add("JACK")

    def _jack_answers(self):
        try:
            return subprocess.run(["jack_lsp"], env=self.env, capture_output=True, timeout=5).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def jalv(self, name, argv, console=False):
        """jalv (or jalv.gtk3) as a JACK client of the given name, running once its ports are up.
        It runs in the scratch folder, where its save dialog then opens."""
        stdin = subprocess.PIPE if console else subprocess.DEVNULL  # console jalv ends at end of input
        host = Background(argv, self.env, self.work / f"{name}.log", name, stdin=stdin, cwd=self.work)

        def ports():
            if not host.alive():
                raise CaseFailure(f"{argv[0]} ended\n" + host.tail())
            out = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=5).stdout
            return f"{name}:audio_out_2" in out

        if not wait_for(ports, 20, 0.2):
            host.stop()
            raise CaseFailure(f"{argv[0]} made no JACK ports within 20 s\n" + host.tail())
        return host

    def play_through(self, client, out):
        """The impulse file played through the client and recorded. JACK's dummy server without
        real-time scheduling skips a cycle now and then on a loaded machine; such a recording is
        the server's fault, not the plug-in's, and is made again (twice at most)."""
        argv = ["/usr/bin/python3", str(HERE / "jackplay.py"), str(self.impulse_path), str(out), client]
        for attempt in range(3):
            try:
                run_bounded(argv, dict(self.env, PYTHONPATH=str(HERE.parent / "daw")), 40, "jackplay")
                break
            except HostFailure as e:
                if "skipped a cycle" not in str(e) or attempt == 2:
                    raise
                self.retries.append(f"{client} recording")
                print(f"note: the JACK server skipped a cycle while recording {client}; once more", flush=True)
        samples, _ = wavfile.read_float(out)
        return samples

    def expect_taps(self, got, want, host):
        same_samples(got, want, host)
        taps = taps_of(got, self.impulse)
        check(len(taps) == 12, f"{host}: {len(taps)} taps for the two impulses, not six each: {taps}")

    def jalv_command_line(self):
        """vael and wet set on jalv.gtk3's command line reach the plug-in's properties: the
        impulses come back with the six taps each, exactly as nuvlox-render plays them. Then the
        state is saved through jalv's own File > Save."""
        self.need("JACK")
        self.jalv_values = (37.5, True)
        vael, wet = self.jalv_values
        host = self.jalv("nuvlox-gtk", ["jalv.gtk3", "-g", "--jack-name", "nuvlox-gtk", "-x",
                                        "-c", f"{self.symbols['vael']}={vael:g}",
                                        "-c", f"{self.symbols['wet']}={1 if wet else 0}", self.uri])
        try:
            got = self.play_through("nuvlox-gtk", self.work / "jalv-command-line.wav")
            self.jalv_render = render(self, self.work / "render-jalv.wav", *settings_options(vael, wet))
            self.expect_taps(got, self.jalv_render, "jalv.gtk3")
            self.saved_state = self.work / "jalv-state"
            self.save_state_through_menu(host, self.saved_state.name)
        finally:
            host.stop()

    def save_state_through_menu(self, host, name):
        """File > Save (Ctrl+S) in jalv's window, and a new folder's name typed into its dialog,
        which opens in jalv's working folder (a whole path typed there meets the dialog's
        completion of folder names)."""
        def xdotool(*args, timeout=10):
            return run_bounded(["xdotool", *args], self.env, timeout, "xdotool " + args[0]).split()

        window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(host.proc.pid), "--name", f"^{PLUGIN_NAME}$")
        check(window, "no jalv window")
        xdotool("windowactivate", "--sync", window[0])
        xdotool("key", "--window", window[0], "ctrl+s")
        dialog = xdotool("search", "--sync", "--onlyvisible", "--name", "^Save State$")
        xdotool("windowactivate", "--sync", dialog[0])
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "20", name)
        time.sleep(0.3)
        xdotool("key", "Return")
        state = self.work / name / "state.ttl"
        check(wait_for(lambda: state.is_file() and b"StateString" in state.read_bytes(), 10),
              f"jalv saved no state with the plug-in's property in {state}\n" + host.tail())

    def jalv_restored(self):
        """The saved state, restored by console jalv (-l DIR, no display), plays both values."""
        self.need("jalv-command-line")
        env_display = self.env.pop("DISPLAY")
        try:
            host = self.jalv("nuvlox-console", ["jalv", "-n", "nuvlox-console", "-x", "-l", str(self.saved_state)],
                             console=True)
        finally:
            self.env["DISPLAY"] = env_display
        try:
            got = self.play_through("nuvlox-console", self.work / "jalv-restored.wav")
            self.expect_taps(got, self.jalv_render, "jalv -l")
        finally:
            host.stop()

    def jalv_preset(self, preset):
        """A factory preset loaded by jalv.gtk3 -p plays that preset's values."""
        self.need("JACK")
        uri = self.lv2_presets.get(preset.label)
        check(uri, f"the bundle holds no LV2 preset labelled {preset.label!r}")
        host = self.jalv("nuvlox-preset", ["jalv.gtk3", "-g", "--jack-name", "nuvlox-preset", "-x",
                                           "-p", uri, self.uri])
        try:
            got = self.play_through("nuvlox-preset", self.work / f"jalv-{preset.id}.wav")
            want = render(self, self.work / f"render-{preset.id}.wav", *settings_options(preset.vael, preset.wet))
            same_samples(got, want, f"jalv with {preset.label!r}")
        finally:
            host.stop()

    # -- the end ----------------------------------------------------------------------------

    def stop_all(self):
        if self.audacity:
            self.audacity.stop()
        for program in (self.wm, self.display, self.jack):
            if program:
                program.stop()

    def nothing_left_running(self):
        self.stop_all()
        left = leftovers(self.home) + leftovers(self.work / "audacity" / "home")
        check(not left, "still running after the stage (now killed): " + " | ".join(left))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bundle", required=True, type=Path, help="the LV2 bundle")
    parser.add_argument("--render", required=True, type=Path, help="the nuvlox-render tool")
    parser.add_argument("--render-plugin", required=True, type=Path, help="the VST3 bundle nuvlox-render plays")
    parser.add_argument("--presets", required=True, type=Path, help="the factory preset list")
    parser.add_argument("--work", required=True, type=Path, help="scratch folder, emptied first")
    parser.add_argument("--only", choices=("audacity", "jalv"), help="run one host's cases")
    args = parser.parse_args()

    # A terminated stage still stops what it started (the finally below runs on the way out).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if args.work.exists():
        shutil.rmtree(args.work)
    args.work.mkdir(parents=True)
    started = time.monotonic()
    stage = Stage(args)
    try:
        if args.only in (None, "audacity"):
            stage.run_case("audacity-check", stage.audacity_check)
            stage.run_case("audacity-default", stage.audacity_default)
            for preset in stage.presets:
                stage.run_case(f"audacity-preset-{preset.id}", stage.audacity_preset, preset)
            stage.run_case("audacity-own-preset", stage.audacity_own_preset)
            if stage.audacity:
                stage.audacity.stop()
        if args.only in (None, "jalv"):
            stage.run_case("jack", stage.start_jack)
            stage.run_case("jalv-command-line", stage.jalv_command_line)
            stage.run_case("jalv-restored", stage.jalv_restored)
            # One preset with the taps alone, one with the dry path too.
            for preset in ([p for p in stage.presets if p.wet and p.vael][:1]
                           + [p for p in stage.presets if not p.wet and p.vael][:1]):
                stage.run_case(f"jalv-preset-{preset.id}", stage.jalv_preset, preset)
    finally:
        stage.run_case("nothing-left-running", stage.nothing_left_running)
    passed = sum(1 for ok in stage.results.values() if ok)
    failed = len(stage.results) - passed
    retried = f", {len(stage.retries)} recordings made again" if stage.retries else ""
    print(f"(Audacity and jalv: {time.monotonic() - started:.0f} s{retried})")
    print(f"hosts: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
