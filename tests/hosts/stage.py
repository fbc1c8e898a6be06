"""Nuvlox's LV2 form in the hosts Linux users have beside a DAW: Audacity, which sees only control
ports and applies the effect with its factory presets, and jalv, which sets the plug-in's
properties on its command line and saves and restores its state. What each host plays is
checked against nuvlox-render (the VST3 bundle through JUCE's hosting) sample for sample. One
CTest test per case (tests/hosts/CMakeLists.txt):

    stage.py --list
    stage.py --facts build/nuvlox-facts.json --case CASE --work DIR

The cases that set up what others use are CTest fixtures: scratch (the scratch folder, a folder
on LV2_PATH holding the bundle under test and nothing else, the input file), audacity-config
(Audacity's scratch configuration with its plug-in check made once), jack (a JACK dummy server
left running for the jalv cases, stopped by jack-stop) and jalv-command-line (which also saves
the state that jalv-restored loads). Every Audacity case runs an Audacity of its own, with its
own HOME, X server and /tmp, so they run beside each other; the jalv cases share the server.
"""

import os
import re
import subprocess
import time
from pathlib import Path

from audacity import Audacity
from nuvloxtest import cases, home, lv2state
from nuvloxtest.cases import Skip, check
from nuvloxtest.display import VirtualDisplay
from nuvloxtest.processes import Background, HostFailure, group_alive, leftovers, run_bounded, stop_group, wait_for

try:
    import numpy as np

    from nuvloxtest import wavfile
except ImportError:  # each case skips, naming the package
    np = None

HERE = Path(__file__).resolve().parent
RATE = 48000
TIMEOUT = 60  # seconds for any one host step
# A preset as another host saves one (jalv or Ardour, into ~/.lv2: the state and the control
# ports' values): how a user of a host that sees only control ports gets a vael its sliders do
# not reach exactly.
OWN_PRESET = ("vael 80.25 wet on", 80.25, True)


# ---------------------------------------------------------------------------------------------
# The plug-in's LV2 data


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


RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"


def bundle_presets(triples):
    """{label: URI} of the LV2 presets the bundle holds."""
    label = "http://www.w3.org/2000/01/rdf-schema#label"
    presets = {s for s, p, o in triples if p == RDF_TYPE and o == "<http://lv2plug.in/ns/ext/presets#Preset>"}
    labels = {}
    for s, p, o in triples:
        if s in presets and p == label:
            labels[re.match(r'"(.*)"', o).group(1)] = s
    return labels


def property_symbols(triples, uri):
    """{parameter name: the symbol jalv gives the property} for the plug-in's writable
    properties: jalv names a property by the last part of its URI, non-symbol characters as _."""
    writable = [o.strip("<>") for s, p, o in triples
                if s == uri and p == "http://lv2plug.in/ns/ext/patch#writable"]
    symbols = {}
    for prop in writable:
        tail = re.split(r"[/#]", prop.rstrip("/#"))[-1]
        symbols[prop.rsplit(":", 1)[-1]] = re.sub(r"[^A-Za-z0-9_]", "_", tail)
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
        raise AssertionError(
            f"{len(diff)} samples differ; first at frame {frame} channel {channel}: {host} "
            f"{got[frame, channel]:.9g}, nuvlox-render {want[frame, channel]:.9g}; largest difference "
            f"{np.max(np.abs(got - want)):.3g}")


def taps_of(samples, impulse):
    """Where the output holds something the dry input does not: the taps, frame by channel."""
    return [tuple(x) for x in np.argwhere((samples != 0) & (impulse[:len(samples)] == 0)).tolist()]


# ---------------------------------------------------------------------------------------------
# The stage's folders and what every case shares


class Stage:
    def __init__(self, facts, options, case):
        self.facts = facts
        self.work = Path(options.work or Path(facts["build_dir"]) / "tests" / "hosts" / "work").resolve()
        self.folder = self.work / "cases" / case  # the case's own scratch folder
        self.uri, self.name = facts["lv2_uri"], facts["product"]
        if not facts["bundles"]["lv2"]:
            raise Skip("this build makes no LV2 bundle")
        self.bundle = Path(facts["bundles"]["lv2"])
        self.render_tool, self.render_plugin = Path(facts["tools"]["render"]), Path(facts["bundles"]["vst3"])
        self.presets = lv2state.factory_presets(facts["factory_presets"]["source"])
        cases.need_modules(("numpy", "python3-numpy"))
        for path, what in ((self.bundle, "the LV2 bundle"), (self.render_tool, "nuvlox-render"),
                           (self.render_plugin, "the VST3 bundle")):
            check(path.exists(), f"{what} {path} is not built")
        self.lv2_path = self.work / "lv2"
        self.impulse_path = self.work / "impulse.wav"
        self.jack_folder = self.work / "jack"
        self.env = home.environment(self.jack_folder / "home")

    def need(self, path, fixture):
        """Fails a case whose fixture left nothing (run alone, CTest runs the fixture first)."""
        check(Path(path).exists(), f"not run: {path} is missing, which {fixture} makes")

    def case_folder(self):
        return home.fresh(self.folder)

    def impulse(self):
        self.need(self.impulse_path, "hosts.scratch")
        return wavfile.read_float(self.impulse_path)[0]

    def render(self, out, *options):
        argv = [str(self.render_tool), str(self.impulse_path), str(out), "--float", "--plugin",
                str(self.render_plugin), *options]
        try:
            run_bounded(argv, self.env, TIMEOUT, "nuvlox-render " + " ".join(options))
        except HostFailure as e:
            raise AssertionError(str(e)) from None
        samples, rate = wavfile.read_float(out)
        check(rate == RATE, f"nuvlox-render wrote {rate} Hz, not {RATE}")
        return samples

    def lv2_data(self):
        cases.need_programs(("sordi", "sordi"))
        return bundle_triples(self.bundle)

    # -- Audacity ---------------------------------------------------------------------------

    def audacity(self):
        """A running Audacity of this case's own, with the plug-in check the fixture made."""
        cases.need_programs(("audacity", "audacity"), ("Xvfb", "xvfb"), ("unshare", "util-linux"))
        config = self.work / "audacity" / "home" / ".config" / "audacity"
        self.need(config / "pluginregistry.cfg", "hosts.audacity-config")
        audacity = Audacity(self.case_folder(), self.lv2_path, TIMEOUT, files=[self.work])
        audacity.adopt_registry(config)
        audacity.start()
        return audacity

    def audacity_apply(self, audacity, name, setting):
        """A fresh track from the impulse file, Nuvlox applied to all of it, exported."""
        impulse = self.impulse()
        for command in ("SelectAll:", "RemoveTracks:", f'Import2: Filename="{self.impulse_path}"', "SelectAll:",
                        f"{self.name}: {setting}".strip()):
            audacity.command(command)
        out = self.folder / f"audacity-{name}.wav"
        audacity.command(f'Export2: Filename="{out}" NumChannels=2')
        check(out.is_file(), f"Audacity wrote no {out.name}")
        samples, rate = wavfile.read_float(out)
        check(rate == RATE, f"Audacity exported at {rate} Hz, not {RATE}")
        check(len(samples) == len(impulse), f"Audacity exported {len(samples)} frames, not {len(impulse)}")
        return samples

    def audacity_plays(self, name, setting, host, vael=None, wet=None):
        audacity = self.audacity()
        try:
            got = self.audacity_apply(audacity, name, setting)
        finally:
            audacity.stop()
        same_samples(got, self.render(self.folder / f"render-{name}.wav", *settings_options(vael, wet)), host)

    # -- JACK and jalv ------------------------------------------------------------------------

    def jack_env(self):
        server = self.jack_folder / "server"
        self.need(server, "hosts.jack")
        cases.need_programs(("jalv", "jalv"), ("jalv.gtk3", "jalv"), ("jack_lsp", "jackd2"))
        cases.need_modules(("jack", "python3-jack-client"))
        return dict(self.env, JACK_DEFAULT_SERVER=server.read_text().strip(), JACK_NO_AUDIO_RESERVATION="1",
                    JACK_NO_START_SERVER="1", LV2_PATH=str(self.lv2_path))

    def jalv(self, env, name, argv, console=False):
        """jalv (or jalv.gtk3) as a JACK client of the given name, running once its ports are up.
        It runs in the case's folder, where its save dialog then opens."""
        stdin = subprocess.PIPE if console else subprocess.DEVNULL  # console jalv ends at end of input
        host = Background(argv, env, self.folder / f"{name}.log", name, stdin=stdin, cwd=self.folder)

        def ports():
            if not host.alive():
                raise AssertionError(f"{argv[0]} ended\n" + host.tail())
            out = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=5).stdout
            return f"{name}:audio_out_2" in out

        try:
            ready = wait_for(ports, 20, 0.2)
        except BaseException:
            host.stop()
            raise
        if not ready:
            host.stop()
            raise AssertionError(f"{argv[0]} made no JACK ports within 20 s\n" + host.tail())
        return host

    def play_through(self, env, client, out):
        """The impulse file played through the client and recorded. JACK's dummy server without
        real-time scheduling skips a cycle now and then on a loaded machine; such a recording is
        the server's fault, not the plug-in's, and is made again (twice at most)."""
        self.impulse()
        argv = ["/usr/bin/python3", str(HERE / "jackplay.py"), str(self.impulse_path), str(out), client]
        for attempt in range(3):
            try:
                run_bounded(argv, env, 40, "jackplay")
                break
            except HostFailure as e:
                if "skipped a cycle" not in str(e) or attempt == 2:
                    raise AssertionError(str(e)) from None
                print(f"note: the JACK server skipped a cycle while recording {client}; once more", flush=True)
        return wavfile.read_float(out)[0]

    def expect_taps(self, got, want, host):
        same_samples(got, want, host)
        taps = taps_of(got, self.impulse())
        per_impulse = len(self.facts["taps"]["left"]) + len(self.facts["taps"]["right"])
        check(len(taps) == 2 * per_impulse,
              f"{host}: {len(taps)} taps for the two impulses, not {per_impulse} each: {taps}")


# ---------------------------------------------------------------------------------------------
# The cases: NAME -> function(stage)


def scratch(stage):
    """The stage's scratch folder, emptied; a folder for LV2_PATH with the bundle under test and
    a preset saved as another host saves one; the input file."""
    left = leftovers(stage.work)
    if left:
        print("killed what an earlier run left running: " + " | ".join(left))
    home.fresh(stage.work)
    stage.lv2_path.mkdir()
    (stage.lv2_path / stage.bundle.name).symlink_to(stage.bundle)
    label, vael, wet = OWN_PRESET
    lv2state.write_preset(stage.lv2_path, stage.uri, label, lv2state.state_document(vael, wet),
                          {"vael": vael, "wet": 1.0 if wet else 0.0})
    impulse_file(stage.impulse_path)


def audacity_config(stage):
    """Audacity's scratch configuration, and the plug-in check it makes at its first start
    (in a child process), which the Audacity cases take over."""
    cases.need_programs(("audacity", "audacity"), ("Xvfb", "xvfb"), ("unshare", "util-linux"))
    stage.need(stage.lv2_path, "hosts.scratch")
    audacity = Audacity(home.fresh(stage.work / "audacity"), stage.lv2_path, TIMEOUT, files=[stage.work])
    try:
        audacity.start()
    finally:
        audacity.stop()
    check((audacity.config_dir / "pluginregistry.cfg").is_file(), "Audacity wrote no plug-in registry")


def audacity_check(stage):
    """Audacity's own plug-in check finds Nuvlox valid and enables it; the check was of Nuvlox
    alone; and its scripting offers Nuvlox as a command."""
    audacity = stage.audacity()
    try:
        lv2 = {group: entry for group, entry in audacity.registry().items() if entry.get("EffectFamily") == "LV2"}
        commands = audacity.command("GetInfo: Type=Commands Format=Brief")
    finally:
        audacity.stop()
    check(len(lv2) >= 1, "Audacity registered no LV2 plug-in")
    paths = sorted(entry.get("Path") for entry in lv2.values())
    if audacity.isolated:
        check(paths == [stage.uri], f"Audacity checked the LV2 plug-ins {paths}, not {stage.uri} alone")
    entry = next((e for e in lv2.values() if e.get("Path") == stage.uri), None)
    check(entry is not None, f"Audacity did not register {stage.uri}")
    wrong = [f"{k}={entry.get(k)} (want {v})" for k, v in
             {"Name": stage.name, "Valid": "1", "Enabled": "1", "EffectType": "Process"}.items()
             if entry.get(k) != v]
    check(not wrong, "Audacity's record of Nuvlox: " + ", ".join(wrong))
    check(re.search(rf'^\s*"{re.escape(stage.name)}"', commands, re.M),
          f"Audacity's scripting offers no {stage.name}: command")


def audacity_default(stage):
    """Applied as it comes (the first use in a fresh configuration), it plays its defaults."""
    stage.audacity_plays("default", "", "Audacity")


def factory_preset(stage, preset_id):
    """The factory preset of that id, from the build's list (the case names come from the list
    as configured)."""
    found = [p for p in stage.presets if p.id == preset_id]
    check(found, f"no factory preset {preset_id!r} in {stage.facts['factory_presets']['source']} "
          "(reconfigure: the list changed)")
    return found[0]


def audacity_preset(preset_id):
    def run(stage):
        """Applied with a factory preset as Audacity's scripting names it, it plays that
        preset's values. (Audacity 3.2 takes a preset's control-port values into the settings it
        processes with, and restores the rest of the preset's state only into the instance its
        editor shows: with no port for vael or wet, a scripted preset plays the defaults.)"""
        preset = factory_preset(stage, preset_id)
        check(preset.label in bundle_presets(stage.lv2_data()),
              f"the bundle holds no LV2 preset labelled {preset.label!r}")
        stage.audacity_plays(preset.id, f'Use_Preset="Factory Preset:{preset.label}"',
                             f"Audacity with {preset.label!r}", preset.vael, preset.wet)
    return run


def audacity_own_preset(stage):
    """A preset saved by another host is among Audacity's presets for Nuvlox, and plays its
    values: the way to any vael in a host that sees only control ports."""
    label, vael, wet = OWN_PRESET
    stage.audacity_plays("own-preset", f'Use_Preset="Factory Preset:{label}"', f"Audacity with {label!r}", vael, wet)


def jack(stage):
    """A JACK dummy server of our own name (no sound card, no clash with another server), left
    running for the jalv cases; its name and process group are kept in the scratch folder. A
    server that ends at start-up is started once more under another name: it is the machine's
    trouble (seen once in many runs on a loaded machine), not the plug-in's."""
    cases.need_programs(("jackd", "jackd2"), ("jack_lsp", "jackd2"))
    stage.need(stage.lv2_path, "hosts.scratch")
    folder = home.fresh(stage.jack_folder)
    ended = []
    for attempt in (1, 2):
        name = f"nuvlox-hosts-{os.getpid()}-{attempt}"
        env = dict(home.environment(folder / "home"), JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1",
                   JACK_NO_START_SERVER="1")
        server = Background(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "1024"],
                            env, folder / "jackd.log", "jackd")
        (folder / "pgid").write_text(str(server.pgid))

        def answers():
            if not server.alive():
                return "ended"
            try:
                return subprocess.run(["jack_lsp"], env=env, capture_output=True, timeout=5).returncode == 0
            except subprocess.TimeoutExpired:
                return False

        state = wait_for(answers, 15, 0.2)
        if state is True:
            (folder / "server").write_text(name)
            return
        server.stop()
        ended.append(f"{name}: {'ended' if state else 'no answer within 15 s'}\n" + server.tail())
        if state != "ended":
            break
        print(f"note: the JACK server {name} ended at start-up; once more", flush=True)
    raise AssertionError("the JACK dummy server did not start\n" + "\n".join(ended))


def jack_stop(stage):
    """The JACK server ran to the end of the jalv cases; it is stopped, and what a killed server
    leaves in /dev/shm goes."""
    pgid_file = stage.jack_folder / "pgid"
    if not pgid_file.is_file():
        raise Skip("hosts.jack started no server")
    pgid = int(pgid_file.read_text())
    running = group_alive(pgid)
    if running:
        stop_group(pgid, grace=10)
    pgid_file.unlink()
    name_file = stage.jack_folder / "server"
    if name_file.is_file():
        for left in Path("/dev/shm").glob(f"jack_sem.*_{name_file.read_text().strip()}_*"):
            left.unlink(missing_ok=True)
    check(running, "the JACK server had ended before the jalv cases were over\n"
          + (stage.jack_folder / "jackd.log").read_text(errors="replace")[-2000:])


def jalv_command_line(stage):
    """vael and wet set on jalv.gtk3's command line reach the plug-in's properties: the
    impulses come back with the six taps each, exactly as nuvlox-render plays them. Then the
    state is saved through jalv's own File > Save, for jalv-restored."""
    env = stage.jack_env()
    cases.need_programs(("xdotool", "xdotool"), ("matchbox-window-manager", "matchbox-window-manager"))
    folder = stage.case_folder()
    symbols = property_symbols(stage.lv2_data(), stage.uri)
    check(set(symbols) >= {"vael", "wet"}, f"the plug-in's writable properties are {symbols}")
    vael, wet = 37.5, True
    with VirtualDisplay(folder, env, window_manager=True) as display:
        env["DISPLAY"] = display.name
        host = stage.jalv(env, "nuvlox-gtk", ["jalv.gtk3", "-g", "--jack-name", "nuvlox-gtk", "-x",
                                              "-c", f"{symbols['vael']}={vael:g}",
                                              "-c", f"{symbols['wet']}={1 if wet else 0}", stage.uri])
        try:
            got = stage.play_through(env, "nuvlox-gtk", folder / "jalv-command-line.wav")
            want = stage.render(folder / "render-jalv.wav", *settings_options(vael, wet))
            stage.expect_taps(got, want, "jalv.gtk3")
            save_state_through_menu(stage, env, host, "jalv-state")
        finally:
            host.stop()


def save_state_through_menu(stage, env, host, name):
    """File > Save (Ctrl+S) in jalv's window, and a new folder's name typed into its dialog,
    which opens in jalv's working folder (a whole path typed there meets the dialog's
    completion of folder names)."""
    def xdotool(*args, timeout=10):
        return run_bounded(["xdotool", *args], env, timeout, "xdotool " + args[0]).split()

    window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(host.proc.pid), "--name", f"^{stage.name}$")
    check(window, "no jalv window")
    xdotool("windowactivate", "--sync", window[0])
    xdotool("key", "--window", window[0], "ctrl+s")
    dialog = xdotool("search", "--sync", "--onlyvisible", "--name", "^Save State$")
    xdotool("windowactivate", "--sync", dialog[0])
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "20", name)
    time.sleep(0.3)
    xdotool("key", "Return")
    state = stage.folder / name / "state.ttl"
    check(wait_for(lambda: state.is_file() and b"StateString" in state.read_bytes(), 10),
          f"jalv saved no state with the plug-in's property in {state}\n" + host.tail())


def jalv_restored(stage):
    """The state jalv-command-line saved, restored by console jalv (-l DIR, no display), plays
    both values."""
    env = stage.jack_env()
    saved = stage.work / "cases" / "jalv-command-line" / "jalv-state"
    stage.need(saved / "state.ttl", "hosts.jalv-command-line")
    folder = stage.case_folder()
    host = stage.jalv(env, "nuvlox-console", ["jalv", "-n", "nuvlox-console", "-x", "-l", str(saved)], console=True)
    try:
        got = stage.play_through(env, "nuvlox-console", folder / "jalv-restored.wav")
    finally:
        host.stop()
    stage.expect_taps(got, stage.render(folder / "render-jalv.wav", *settings_options(37.5, True)), "jalv -l")


def jalv_preset(preset_id):
    def run(stage):
        """A factory preset loaded by jalv.gtk3 -p plays that preset's values."""
        preset = factory_preset(stage, preset_id)
        env = stage.jack_env()
        cases.need_programs(("matchbox-window-manager", "matchbox-window-manager"))
        uri = bundle_presets(stage.lv2_data()).get(preset.label)
        check(uri, f"the bundle holds no LV2 preset labelled {preset.label!r}")
        folder = stage.case_folder()
        with VirtualDisplay(folder, env, window_manager=True) as display:
            env["DISPLAY"] = display.name
            host = stage.jalv(env, "nuvlox-preset", ["jalv.gtk3", "-g", "--jack-name", "nuvlox-preset", "-x",
                                                     "-p", uri, stage.uri])
            try:
                got = stage.play_through(env, "nuvlox-preset", folder / f"jalv-{preset.id}.wav")
            finally:
                host.stop()
        want = stage.render(folder / f"render-{preset.id}.wav", *settings_options(preset.vael, preset.wet))
        same_samples(got, want, f"jalv with {preset.label!r}")
    return run


def nothing_left_running(stage):
    """No host, server or X server (or anything they started) outlived its case."""
    left = leftovers(stage.work)
    check(not left, "still running after the stage (now killed): " + " | ".join(left))


def case_table(preset_list):
    """The cases in the order they are listed, with one Audacity case per factory preset of
    preset_list (the one list of them); jalv plays one with the taps alone and one with the dry
    path too."""
    presets = lv2state.factory_presets(preset_list) if preset_list else []
    jalv_presets = [p for p in presets if p.wet and p.vael][:1] + [p for p in presets if not p.wet and p.vael][:1]
    return {
        "scratch": scratch,
        "audacity-config": audacity_config,
        "audacity-check": audacity_check,
        "audacity-default": audacity_default,
        **{f"audacity-preset-{p.id}": audacity_preset(p.id) for p in presets},
        "audacity-own-preset": audacity_own_preset,
        "jack": jack,
        "jalv-command-line": jalv_command_line,
        "jalv-restored": jalv_restored,
        **{f"jalv-preset-{p.id}": jalv_preset(p.id) for p in jalv_presets},
        "jack-stop": jack_stop,
        "nothing-left-running": nothing_left_running,
    }


def main():
    import argparse

    # The table depends on the preset list, so it is read first.
    early = argparse.ArgumentParser(add_help=False)
    early.add_argument("--presets")
    known, _ = early.parse_known_args()

    def bound(name, function):
        def run(facts, options):
            started = time.monotonic()
            function(Stage(facts, options, name))
            print(f"{name}: {time.monotonic() - started:.1f} s")
        return run

    def add_options(parser):
        parser.add_argument("--work", help="the scratch folder (default: tests/hosts/work in the build folder)")
        parser.add_argument("--presets", help="the factory preset list the case names come from")

    cases.run({name: bound(name, f) for name, f in case_table(known.presets).items()}, add_options=add_options,
              description=__doc__)


if __name__ == "__main__":
    main()
