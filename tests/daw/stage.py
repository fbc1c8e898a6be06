"""Nuvlox in a real DAW: Ardour scans the built bundle, builds a session around it headless,
saves, reopens and exports it, and what comes out is checked against nuvlox-render and against
the state format the plug-in writes.

    stage.py --bundle PATH --render TOOL --work DIR [--form vst3|lv2] [--render-plugin VST3]

Each case prints "ok NAME" or "FAIL NAME: what differed"; the last line is
"daw: N passed, N failed". The exit status is 1 when any case failed.

A plug-in form (VST3, LV2) is a row of FORMS: Ardour's type name for it, the name Ardour knows
it by, the configuration that lets Ardour find it, how values are set and read back, and its own
scan and state cases. The session and export cases run the same for every form, the automation
case for the forms whose parameters Ardour can automate from Lua. nuvlox-render plays the VST3
bundle (--render-plugin, by default --bundle) as the reference: both forms build from one source.
"""

import argparse
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

import ardour
import lv2state
import vst3state
import wavfile
from ardour import Ardour, RunFailure

RATE = 48000
TIMEOUT = 60  # seconds for any one Ardour program; each takes a few


class CaseFailure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise CaseFailure(what)


# ---------------------------------------------------------------------------------------------
# Audio


def impulse_file(path):
    """Half a second of stereo silence with one impulse per side at different times and levels,
    the left one on the very first sample: the dry paths, all six taps and any channel swap or
    offset show up sample by sample."""
    x = np.zeros((RATE // 2, 2), np.float32)
    x[0, 0] = 1.0
    x[4800, 1] = -0.5
    wavfile.write_float(path, x, RATE)
    return x


def steady_file(path, seconds=2.0, level=0.5):
    """A steady stereo level: with wet on, the output is the three taps' sum times the tap gain,
    so it traces the aperture's automation directly."""
    x = np.full((int(RATE * seconds), 2), level, np.float32)
    wavfile.write_float(path, x, RATE)
    return x


def render(tool, bundle, src, out, *options):
    argv = [str(tool), str(src), str(out), "--float", "--plugin", str(bundle), *options]
    try:
        subprocess.run(argv, check=True, capture_output=True, timeout=TIMEOUT)
    except subprocess.CalledProcessError as e:
        raise CaseFailure(f"nuvlox-render {' '.join(options)} failed: {e.stderr.decode(errors='replace').strip()}")
    samples, rate = wavfile.read_float(out)
    check(rate == RATE, f"nuvlox-render wrote {rate} Hz, not {RATE}")
    return samples


def exported(ar, session, name, out, frames):
    ar.export(session, name, out)
    samples, rate = wavfile.read_float(out)
    check(rate == RATE, f"Ardour exported at {rate} Hz, not {RATE}")
    check(samples.shape == (frames, 2),
          f"Ardour exported {samples.shape[0]} frames x {samples.shape[1]} channels, not {frames} x 2 "
          "(the session range is the input file)")
    return samples


def first_difference(got, want):
    diff = np.argwhere(got != want)
    if len(diff) == 0:
        return None
    frame, channel = diff[0]
    return (f"{len(diff)} samples differ; first at frame {frame} channel {channel}: "
            f"Ardour {got[frame, channel]:.9g}, nuvlox-render {want[frame, channel]:.9g}; "
            f"largest difference {np.max(np.abs(got - want)):.3g}")


def sliding_extremes(x, radius):
    """The smallest and largest value of x within radius frames either side of every frame (the
    ends held), by doubling spans: log(radius) passes instead of one per frame of the window."""
    width = 2 * radius + 1
    padded = np.concatenate([np.repeat(x[:1], radius, axis=0), x, np.repeat(x[-1:], radius + width, axis=0)])
    lo, hi, span = padded.copy(), padded.copy(), 1  # extremes over [j, j + span) of padded
    while span * 2 <= width:
        lo[:-span] = np.minimum(lo[:-span], lo[span:])
        hi[:-span] = np.maximum(hi[:-span], hi[span:])
        span *= 2
    # The window of frame i is [i, i + width) of padded: two spans that overlap.
    tail = width - span
    n = len(x)
    return (np.minimum(lo[:n], lo[tail:tail + n]), np.maximum(hi[:n], hi[tail:tail + n]))


def same_samples(got, want):
    """Sample-for-sample equality over the export's length (the render also holds the tail)."""
    want = want[:len(got)]
    check(np.any(want != 0), "the reference render is silent, so the comparison would prove nothing")
    problem = first_difference(got, want)
    check(problem is None, problem)


# ---------------------------------------------------------------------------------------------
# Plug-in forms


@dataclass
class Form:
    """One plug-in form as Ardour meets it. Its own cases are lists of (name, function(stage)):
    scan cases run before any session (Ardour finds plug-ins through what its scan cached),
    saved-state cases on the round-trip session as first saved, edited-state cases after the
    exports (they may rewrite the round-trip session)."""
    name: str
    ardour_type: str  # ARDOUR.PluginType's name
    plugin: str  # the name (or URI) Ardour lists it by
    config: object  # bundle path -> Ardour configuration options that make it findable
    env: object = lambda bundle, work: {}  # bundle path, scratch folder -> environment for Ardour's programs
    # (stage, {label: normalised value}) -> session.lua arguments that set those values
    set_args: object = lambda stage, values: [f"{k}={v:g}" for k, v in values.items()]
    # (stage, session folder, name) -> {label: normalised value} the reopened plug-in holds
    read_values: object = lambda stage, session, name: stage.read_params(session, name)
    automation: bool = True
    scan_cases: list = field(default_factory=list)
    saved_state_cases: list = field(default_factory=list)
    edited_state_cases: list = field(default_factory=list)


def vst3_scan_record(stage):
    """Ardour's scanner reads the bundle's factory and caches what it found."""
    out, cache = stage.ardour.scan_vst3(stage.bundle)
    stage.scan_output = out
    infos = cache.findall("VST3Info")
    check(len(infos) == 1, f"the scan found {len(infos)} plug-ins, not 1")
    info = infos[0].attrib
    # Class identifier: JUCE's component prefix, then the manufacturer and plug-in codes.
    want = {
        "name": "Nuvlox", "vendor": "Gravok Plugins", "category": "Fx|Delay", "version": "0.1.4",
        "uid": "ABCDEF019182FAEB" + b"Gkzw".hex().upper() + b"Nvlq".hex().upper(),
        "url": "", "email": "", "n_inputs": "2", "n_outputs": "2", "n_aux_inputs": "0",
        "n_aux_outputs": "0", "n_midi_inputs": "0", "n_midi_outputs": "0",
    }
    wrong = [f"{k} {info.get(k)!r} (want {v!r})" for k, v in want.items() if info.get(k) != v]
    check(not wrong, "scan record: " + ", ".join(wrong))
    check(info.get("sdk-version", "").startswith("VST 3.7."), f"sdk-version {info.get('sdk-version')!r}")
    stage.class_id = info["uid"]


def vst3_scan_quiet(stage):
    check(stage.scan_output is not None, "not run: the scan failed")
    noisy = [line for line in stage.scan_output.splitlines()
             if any(w in line.lower() for w in ("warn", "error", "fail", "crash"))]
    check(not noisy, "the scanner said: " + " | ".join(noisy))


def vst3_state(stage, session, name):
    """(class identifier, chunks, XML text, trailer properties) of the saved plug-in."""
    class_id, chunks = vst3state.parse_preset(ardour.plugin_chunk(session, name))
    text, trailer = vst3state.parse_component(vst3state.component_chunk(chunks))
    return class_id, chunks, text, trailer


def vst3_saved_blob(stage):
    """The saved session holds the state exactly as the plug-in writes it."""
    stage.need("the round-trip session")
    class_id, _, text, trailer = vst3_state(stage, stage.main, stage.main_name)
    check(class_id == stage.class_id, f"the state is for class {class_id}, not {stage.class_id}")
    prefix = '<?xml version="1.0" encoding="UTF-8"?> <NuvloxState>'
    check(text.startswith(prefix) and text.endswith("</NuvloxState>") and "\n" not in text,
          f"the XML text is not the single-line NuvloxState document: {text!r}")
    values = vst3state.parameter_values(text)
    check(list(values) == ["vael", "wet"], f"PARAM children {list(values)}, not ['vael', 'wet']")
    check(values == {"vael": 37.5, "wet": 1.0}, f"saved values {values}, not vael 37.5 and wet 1")
    check(trailer == {"Bypass": False}, f"trailer properties {trailer}, not Bypass off")


def vst3_edited_chunk(stage):
    """A state edited behind Ardour's back (other values in the chunk, the session's own control
    values left alone) is what the reopened plug-in holds."""
    stage.need("audio on the round-trip track")
    stored = ardour.stored_controls(stage.main, stage.main_name)
    # Other values than the session stores beside the chunk, for both parameters.
    wet = 0.0 if stored.get("WET") == 1.0 else 1.0
    stage.edited_values = {"vael": 80.25, "wet": wet}
    class_id, chunks, text, _ = vst3_state(stage, stage.main, stage.main_name)
    edited = vst3state.with_parameter_values(text, {"vael": "80.25", "wet": f"{wet:g}"})
    new_comp = vst3state.build_component(edited, vst3state.component_chunk(chunks))
    new_chunks = [(cid, new_comp if cid == "Comp" else c) for cid, c in chunks]
    ardour.replace_plugin_chunk(stage.main, stage.main_name, vst3state.build_preset(class_id, new_chunks))
    check(ardour.stored_controls(stage.main, stage.main_name) == stored,
          "rewriting the chunk changed the session's stored control values")
    got = stage.read_params(stage.main, stage.main_name)
    stage.expect_params(got, {"VAEL": 0.8025, "WET": wet},
                        f"reopened after the chunk edit (the session stores {stored})")
    stage.done.add("the edited state")


def edited_state_export(stage):
    """...and what it plays."""
    stage.need("the edited state")
    got = exported(stage.ardour, stage.main, stage.main_name, stage.work / "export-edited.wav", len(stage.impulse))
    want = render(stage.render_tool, stage.render_plugin, stage.impulse_path, stage.work / "render-edited.wav",
                  "--vael", "80.25", "--wet", "on" if stage.edited_values["wet"] else "off")
    same_samples(got, want)


def lv2_values(xml_text):
    """The state document's values as the host's normalised ones, by VST3 label."""
    values = vst3state.parameter_values(xml_text)
    check(list(values) == ["vael", "wet"], f"PARAM children {list(values)}, not ['vael', 'wet']")
    return {"VAEL": values["vael"] / 100.0, "WET": values["wet"]}


def lv2_set_args(stage, values):
    """JUCE's LV2 parameters are properties, which no control port reaches: a preset holding
    the whole state, on LV2_PATH before Ardour starts, is loaded instead."""
    vael, wet = 100.0 * values["VAEL"], values["WET"]
    label = f"vael {vael:g} wet {wet:g}"
    lv2state.write_preset(stage.work / "presets", label, lv2state.state_document(vael, wet),
                          {"vael": vael, "wet": wet})
    return [f"PRESET={label}"]


def lv2_read_values(stage, session, name):
    """The reopened session saves a snapshot, which holds the state the plug-in reports."""
    stage.lua("read", session, name, "SNAPSHOT=readback")
    return lv2_values(lv2state.state_text(ardour.lv2_state_file(session, "readback").read_text()))


def lv2_saved_state(stage):
    """The saved session holds the state in the plug-in's own property, as the plug-in wrote it."""
    stage.need("the round-trip session")
    text = lv2state.state_text(ardour.lv2_state_file(stage.main, stage.main_name).read_text())
    prefix = '<?xml version="1.0" encoding="UTF-8"?> <NuvloxState>'
    check(text.startswith(prefix) and text.endswith("</NuvloxState>") and "\n" not in text,
          f"the XML text is not the single-line NuvloxState document: {text!r}")
    stage.expect_params(lv2_values(text), {"VAEL": 0.375, "WET": 1.0}, "saved")


def lv2_edited_state(stage):
    """A state edited behind Ardour's back in the session's state file is what the reopened
    plug-in holds."""
    stage.need("audio on the round-trip track")
    path = ardour.lv2_state_file(stage.main, stage.main_name)
    ttl = path.read_text()
    wet = 0.0 if lv2_values(lv2state.state_text(ttl))["WET"] == 1.0 else 1.0
    stage.edited_values = {"vael": 80.25, "wet": wet}
    path.write_text(lv2state.with_state_text(ttl, lv2state.state_document(80.25, wet)))
    got = stage.read_values(stage.main, stage.main_name)
    stage.expect_params(got, {"VAEL": 0.8025, "WET": wet}, "reopened after the state edit")
    stage.done.add("the edited state")


def lv2_factory_presets(stage):
    """Ardour offers the bundle's factory presets by their labels, and loading each (as its preset
    menu does) gives the plug-in that preset's values, as the state saved after it shows."""
    stage.need("the round-trip session")
    check(stage.presets, "no factory preset list (--presets)")
    loads = [f"LOAD={p.label}" for p in stage.presets]
    lines = stage.lua("presets", stage.main, stage.main_name, *loads)
    offered = {words[1]: words[2] for words in lines if words[0] == "preset"}
    missing = [p.label for p in stage.presets if p.label not in offered]
    check(not missing, f"Ardour does not offer the factory presets {missing}; it offers {sorted(offered)}")
    wrong = []
    for i, preset in enumerate(stage.presets, 1):
        text = lv2state.state_text(ardour.lv2_state_file(stage.main, f"preset-{i}").read_text())
        got = lv2_values(text)
        want = {"VAEL": preset.vael / 100.0, "WET": 1.0 if preset.wet else 0.0}
        if any(abs(got[k] - v) > 1e-6 for k, v in want.items()):
            wrong.append(f"{preset.label!r} gave {got}, not {want}")
    check(not wrong, "; ".join(wrong))


def nothing_left_running(stage):
    left = stage.ardour.leftovers()
    check(not left, "still running after the stage (now killed): " + " | ".join(left))


FORMS = {
    "vst3": Form(
        name="vst3", ardour_type="VST3", plugin="Nuvlox",
        config=lambda bundle: {"plugin-path-vst3": str(bundle.parent)},
        scan_cases=[("vst3-scan-record", vst3_scan_record), ("vst3-scan-quiet", vst3_scan_quiet)],
        saved_state_cases=[("saved-state-blob", vst3_saved_blob)],
        edited_state_cases=[("edited-chunk-reopens", vst3_edited_chunk),
                            ("edited-chunk-export", edited_state_export)],
    ),
    "lv2": Form(
        name="lv2", ardour_type="LV2", plugin=lv2state.URI,
        config=lambda bundle: {},
        env=lambda bundle, work: {"LV2_PATH": f"{bundle.parent}:{work / 'presets'}"},
        set_args=lv2_set_args, read_values=lv2_read_values,
        # Ardour keeps automation lanes for LV2 properties, but its 7.3 Lua cannot name one: its
        # AutomationType lacks the property kind, and it maps no URI to the URID the lane needs.
        automation=False,
        saved_state_cases=[("saved-state-lv2", lv2_saved_state), ("factory-presets", lv2_factory_presets)],
        edited_state_cases=[("edited-state-reopens", lv2_edited_state),
                            ("edited-state-export", edited_state_export)],
    ),
}


# ---------------------------------------------------------------------------------------------
# The cases every form runs


class Stage:
    def __init__(self, form, bundle, render_tool, work, render_plugin=None, presets=None):
        self.form, self.bundle, self.render_tool, self.work = form, Path(bundle), Path(render_tool), Path(work)
        self.presets = lv2state.factory_presets(presets) if presets else []
        self.render_plugin = Path(render_plugin or bundle)
        self.ardour = Ardour(self.work / "home", form.config(self.bundle), form.env(self.bundle, self.work), TIMEOUT)
        self.main, self.main_name = self.work / "roundtrip", "roundtrip"
        self.impulse_path = self.work / "impulse.wav"
        self.impulse = impulse_file(self.impulse_path)
        self.scan_output = None
        self.class_id = None
        self.results = {}
        self.done = set()  # steps other cases build on

    def need(self, step):
        """Stops a case whose groundwork (a step or a whole case) failed earlier."""
        if step not in self.done and self.results.get(step) is not True:
            raise CaseFailure(f"not run: it needs {step}, which failed")

    def lua(self, action, session, name, *args):
        return self.ardour.lua(action, session, name, self.form.ardour_type, self.form.plugin, RATE, *args)

    def set_args(self, **values):
        return self.form.set_args(self, values)

    def read_values(self, session, name):
        return self.form.read_values(self, session, name)

    def read_params(self, session, name):
        lines = self.lua("read", session, name)
        return {words[1]: float(words[2]) for words in lines if words[0] == "param"}

    @staticmethod
    def expect_params(got, want, when):
        wrong = [f"{k} {got.get(k)} (want {v})" for k, v in want.items()
                 if got.get(k) is None or abs(got[k] - v) > 1e-6]
        check(not wrong, f"{when}: " + ", ".join(wrong))

    # -- cases ----------------------------------------------------------------------------------

    def session_reopen(self):
        """Values set in one Ardour process are what the next one reads from the saved session."""
        self.lua("create", self.main, self.main_name, *self.set_args(VAEL=0.375, WET=1))
        self.done.add("the round-trip session")
        got = self.read_values(self.main, self.main_name)
        self.expect_params(got, {"VAEL": 0.375, "WET": 1.0}, "reopened")

    def export_wet_on(self):
        self.need("the round-trip session")
        ardour.place_audio(self.main, self.main_name, self.impulse_path, len(self.impulse), 2, RATE)
        self.done.add("audio on the round-trip track")
        got = exported(self.ardour, self.main, self.main_name, self.work / "export-wet-on.wav", len(self.impulse))
        want = render(self.render_tool, self.render_plugin, self.impulse_path, self.work / "render-wet-on.wav",
                      "--vael", "37.5", "--wet", "on")
        same_samples(got, want)

    def export_wet_off(self):
        self.need("audio on the round-trip track")
        self.lua("set", self.main, self.main_name, *self.set_args(VAEL=0.375, WET=0))
        got = exported(self.ardour, self.main, self.main_name, self.work / "export-wet-off.wav", len(self.impulse))
        want = render(self.render_tool, self.render_plugin, self.impulse_path, self.work / "render-wet-off.wav",
                      "--vael", "37.5", "--wet", "off")
        same_samples(got, want)

    def automation_ramp(self):
        """An automation lane opening vael from 0 to 100 between 0.25 s and 1.75 s. Ardour runs
        the export in 1024-sample cycles and the plug-in gets the lane's value at the end of
        each; nuvlox-render sets the value at the start of each of its 512-sample blocks. So the
        export may lead the render by up to a cycle and a block, and each exported sample must
        lie within what the render shows that far either side of it: exactly equal before the
        lane starts and once the plug-in's own ramp has settled after it."""
        session, name = self.work / "automation", "automation"
        src = self.work / "steady.wav"
        steady = steady_file(src)
        self.lua("create", session, name, "VAEL=0", "WET=1")
        ardour.place_audio(session, name, src, len(steady), 2, RATE)
        self.lua("automate", session, name, "VAEL=0.25:0,1.75:1")
        got = exported(self.ardour, session, name, self.work / "export-automation.wav", len(steady))
        want = render(self.render_tool, self.render_plugin, src, self.work / "render-automation.wav",
                      "--wet", "on", "--automate", "vael=0.25:0,1.75:100")[:len(got)]
        window = 1024 + 512
        lo, hi = sliding_extremes(want, window)
        outside = np.argwhere((got < lo) | (got > hi))
        if len(outside):
            frame, channel = outside[0]
            raise CaseFailure(
                f"{len(outside)} samples off the ramp; first at {frame / RATE:.4f} s channel {channel}: "
                f"Ardour {got[frame, channel]:.6g}, nuvlox-render {lo[frame, channel]:.6g}..{hi[frame, channel]:.6g} "
                f"within {window} samples")
        full = 3 * 0.5 * np.float32(0.41666666)
        check(got[-1, 0] == np.float32(full) and got[-1, 1] == np.float32(full),
              f"the ramp ends at {got[-1].tolist()}, not the fully open {full:.7g}")

    def run_case(self, name, function):
        started = time.monotonic()
        try:
            function(self)
            self.results[name] = True
            print(f"ok {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception as e:  # noqa: BLE001 - any fault is this case's failure, named
            self.results[name] = False
            message = str(e) if isinstance(e, (CaseFailure, RunFailure, vst3state.StateError)) \
                else f"{type(e).__name__}: {e}"
            message = message.replace("\n", "\n  ")
            print(f"FAIL {name}: {message}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bundle", required=True, type=Path)
    parser.add_argument("--render", required=True, type=Path, help="the nuvlox-render tool")
    parser.add_argument("--work", required=True, type=Path, help="scratch folder, emptied first")
    parser.add_argument("--form", default="vst3", choices=sorted(FORMS))
    parser.add_argument("--render-plugin", type=Path, help="the VST3 bundle nuvlox-render plays (default --bundle)")
    parser.add_argument("--presets", type=Path, help="the factory preset list")
    args = parser.parse_args()

    # A terminated stage still kills what it started (run_bounded's cleanup runs on the way out).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    if args.work.exists():
        shutil.rmtree(args.work)
    args.work.mkdir(parents=True)
    started = time.monotonic()
    stage = Stage(FORMS[args.form], args.bundle.resolve(), args.render.resolve(), args.work.resolve(),
                  (args.render_plugin or args.bundle).resolve(), args.presets)
    form = stage.form
    sequence = (form.scan_cases
                + [("session-reopen", Stage.session_reopen)]
                + form.saved_state_cases
                + [("export-wet-on", Stage.export_wet_on), ("export-wet-off", Stage.export_wet_off)]
                + form.edited_state_cases
                + ([("automation-ramp", Stage.automation_ramp)] if form.automation else []))
    for name, function in sequence:
        stage.run_case(name, function)
    stage.run_case("nothing-left-running", nothing_left_running)
    passed = sum(1 for ok in stage.results.values() if ok)
    failed = len(stage.results) - passed
    retried = f", {len(stage.ardour.retries)} hung and tried again" if stage.ardour.retries else ""
    print(f"({args.form} in Ardour: {time.monotonic() - started:.0f} s{retried})")
    print(f"daw: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
