"""Nuvlox in a real DAW: Ardour scans the built bundle, builds a session around it headless,
saves, reopens and exports it, and what comes out is checked against nuvlox-render and against
the state format the plug-in writes. One CTest test per case and form (tests/daw/CMakeLists.txt):

    stage.py --list
    stage.py --facts build/nuvlox-facts.json --case FORM.CASE --work DIR

A plug-in form (VST3, LV2) is a row of FORMS: Ardour's type name for it, the name Ardour knows
it by, the configuration that lets Ardour find it, and how values are set and read back. Each
form has a folder of its own under --work, with Ardour's scratch HOME in it. The cases that set
up what others use are CTest fixtures: FORM.home (the scratch HOME and the input file),
vst3.scan (Ardour's scan of the bundle, which its other programs read), FORM.session (the
round-trip session, saved with the plug-in at vael 37.5, wet on, and the input file on its
track) and FORM.wet-off (a copy of it saved again with wet off). A case that runs Ardour on a
session works on a copy of its own, so no case sees what another changed. nuvlox-render plays
the VST3 bundle as the reference for every form: both forms build from one source.
"""

import shutil
import time
from dataclasses import dataclass
from pathlib import Path

import ardour
from ardour import Ardour
from nuvloxtest import cases, home, lv2state, vst3state
from nuvloxtest.cases import Skip, check
from nuvloxtest.processes import HostFailure, leftovers, run_bounded

try:
    import numpy as np

    from nuvloxtest import wavfile
except ImportError:  # each case skips, naming the package
    np = None

RATE = 48000
TIMEOUT = 60  # seconds for any one Ardour program; each takes a few
MAIN = "roundtrip"  # the round-trip session's name
# JUCE's VST3 component class identifiers: this prefix, then the vendor's and the plug-in's codes.
JUCE_CLASS_PREFIX = "ABCDEF019182FAEB"
STATE_PREFIX = '<?xml version="1.0" encoding="UTF-8"?> <NuvloxState>'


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
    """One plug-in form as Ardour meets it."""
    name: str
    ardour_type: str  # ARDOUR.PluginType's name
    plugin: object  # facts -> the name (or URI) Ardour lists it by
    config: object  # bundle path -> Ardour configuration options that make it findable
    env: object = lambda stage: {}  # stage -> environment for Ardour's programs
    # (stage, {label: normalised value}) -> session.lua arguments that set those values
    set_args: object = lambda stage, values: [f"{k}={v:g}" for k, v in values.items()]
    # (stage, session folder) -> {label: normalised value} the reopened plug-in holds
    read_values: object = lambda stage, session: stage.read_params(session)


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
    lv2state.write_preset(stage.folder / "presets", stage.uri, label, lv2state.state_document(vael, wet),
                          {"vael": vael, "wet": wet})
    return [f"PRESET={label}"]


def lv2_read_values(stage, session):
    """The reopened session saves a snapshot, which holds the state the plug-in reports."""
    stage.lua("read", session, "SNAPSHOT=readback")
    return lv2_values(stage.lv2_state(session, "readback"))


FORMS = {
    "vst3": Form(
        name="vst3", ardour_type="VST3", plugin=lambda facts: facts["product"],
        config=lambda bundle: {"plugin-path-vst3": str(bundle.parent)},
    ),
    "lv2": Form(
        name="lv2", ardour_type="LV2", plugin=lambda facts: facts["lv2_uri"],
        config=lambda bundle: {},
        env=lambda stage: {"LV2_PATH": f"{stage.bundle.parent}:{stage.folder / 'presets'}"},
        set_args=lv2_set_args, read_values=lv2_read_values,
    ),
}


class Stage:
    """One form's scratch folder and the Ardour programs run in it, for one case."""

    def __init__(self, facts, options, form):
        self.facts, self.form = facts, FORMS[form]
        self.folder = Path(options.work or Path(facts["build_dir"]) / "tests" / "daw").resolve() / form
        self.uri = facts["lv2_uri"]
        bundle = facts["bundles"][form]
        if not bundle:
            raise Skip(f"this build makes no {form.upper()} bundle")
        self.bundle = Path(bundle)
        # nuvlox-render always plays the VST3 bundle: it is the reference for every form.
        self.render_tool, self.render_plugin = Path(facts["tools"]["render"]), Path(facts["bundles"]["vst3"])
        cases.need_modules(("numpy", "python3-numpy"))
        cases.need_programs((ardour.LUA_TOOL, "ardour"), (ardour.EXPORT_TOOL, "ardour"),
                            (str(ardour.VST3_SCANNER), "ardour"))
        for path, what in ((self.bundle, "the bundle"), (self.render_tool, "nuvlox-render"),
                           (self.render_plugin, "the VST3 bundle")):
            check(path.exists(), f"{what} {path} is not built")
        self.ardour = Ardour(self.folder / "home", timeout=TIMEOUT)
        self.ardour.env.update(self.form.env(self))
        self.impulse_path = self.folder / "impulse.wav"
        self.main = self.folder / MAIN

    # -- set-up ---------------------------------------------------------------------------

    def set_up_home(self):
        left = leftovers(self.folder)
        if left:
            print("killed what an earlier run left running: " + " | ".join(left))
        home.fresh(self.folder)
        home.environment(self.ardour.home)  # its folders, made again
        (self.folder / "presets").mkdir()
        self.ardour.configure(self.form.config(self.bundle))
        impulse_file(self.impulse_path)

    def need(self, path, fixture):
        """Fails a case whose fixture left nothing (run alone, CTest runs the fixture first)."""
        check(Path(path).exists(), f"not run: {path} is missing, which {fixture} makes")

    def impulse(self):
        self.need(self.impulse_path, f"{self.form.name}.home")
        return wavfile.read_float(self.impulse_path)[0]

    def copy_of(self, session, case, fixture="session"):
        """A copy of a saved session for one case to open, change and export."""
        self.need(session, f"{self.form.name}.{fixture}")
        copy = self.folder / "cases" / case / session.name
        if copy.parent.exists():
            shutil.rmtree(copy.parent)
        shutil.copytree(session, copy, symlinks=True)
        return copy

    # -- Ardour ---------------------------------------------------------------------------

    def lua(self, action, session, *args):
        return self.ardour.lua(action, session, MAIN, self.form.ardour_type, self.form.plugin(self.facts),
                               RATE, *args)

    def set_args(self, **values):
        return self.form.set_args(self, values)

    def read_values(self, session):
        return self.form.read_values(self, session)

    def read_params(self, session):
        lines = self.lua("read", session)
        return {words[1]: float(words[2]) for words in lines if words[0] == "param"}

    def lv2_state(self, session, name=MAIN):
        return lv2state.state_text(ardour.lv2_state_file(session, name).read_text(), self.uri)

    @staticmethod
    def expect_params(got, want, when):
        wrong = [f"{k} {got.get(k)} (want {v})" for k, v in want.items()
                 if got.get(k) is None or abs(got[k] - v) > 1e-6]
        check(not wrong, f"{when}: " + ", ".join(wrong))

    def render(self, src, out, *options):
        argv = [str(self.render_tool), str(src), str(out), "--float", "--plugin", str(self.render_plugin), *options]
        try:
            run_bounded(argv, self.ardour.env, TIMEOUT, "nuvlox-render " + " ".join(options))
        except HostFailure as e:
            raise AssertionError(str(e)) from None
        samples, rate = wavfile.read_float(out)
        check(rate == RATE, f"nuvlox-render wrote {rate} Hz, not {RATE}")
        return samples

    def exported(self, session, out, frames):
        self.ardour.export(session, MAIN, out)
        samples, rate = wavfile.read_float(out)
        check(rate == RATE, f"Ardour exported at {rate} Hz, not {RATE}")
        check(samples.shape == (frames, 2),
              f"Ardour exported {samples.shape[0]} frames x {samples.shape[1]} channels, not {frames} x 2 "
              "(the session range is the input file)")
        return samples

    def export_matches(self, session, name, *render_options):
        impulse = self.impulse()
        got = self.exported(session, session.parent / f"export-{name}.wav", len(impulse))
        want = self.render(self.impulse_path, session.parent / f"render-{name}.wav", *render_options)
        same_samples(got, want)

    # -- the states the plug-in writes ------------------------------------------------------

    def vst3_state(self, session):
        """(class identifier, chunks, XML text, trailer properties) of the saved plug-in."""
        class_id, chunks = vst3state.parse_preset(ardour.plugin_chunk(session, MAIN))
        text, trailer = vst3state.parse_component(vst3state.component_chunk(chunks))
        return class_id, chunks, text, trailer

    def class_id(self):
        return (JUCE_CLASS_PREFIX + self.facts["manufacturer_code"].encode().hex()
                + self.facts["plugin_code"].encode().hex()).upper()

    def edit_vst3_chunk(self, session):
        """Other values than the session stores beside the chunk, for both parameters, written
        into the chunk alone; returns them as render options."""
        stored = ardour.stored_controls(session, MAIN)
        wet = 0.0 if stored.get("WET") == 1.0 else 1.0
        class_id, chunks, text, _ = self.vst3_state(session)
        edited = vst3state.with_parameter_values(text, {"vael": "80.25", "wet": f"{wet:g}"})
        new_comp = vst3state.build_component(edited, vst3state.component_chunk(chunks))
        new_chunks = [(cid, new_comp if cid == "Comp" else c) for cid, c in chunks]
        ardour.replace_plugin_chunk(session, MAIN, vst3state.build_preset(class_id, new_chunks))
        check(ardour.stored_controls(session, MAIN) == stored,
              "rewriting the chunk changed the session's stored control values")
        return stored, wet

    def edit_lv2_state(self, session):
        """Other values than the state holds, written into the session's state file."""
        path = ardour.lv2_state_file(session, MAIN)
        ttl = path.read_text()
        wet = 0.0 if lv2_values(lv2state.state_text(ttl, self.uri))["WET"] == 1.0 else 1.0
        path.write_text(lv2state.with_state_text(ttl, lv2state.state_document(80.25, wet), self.uri))
        return wet


# ---------------------------------------------------------------------------------------------
# The cases: FORM.NAME -> function(stage)


def home_case(stage):
    """The form's scratch folder, emptied; Ardour's scratch HOME and configuration in it; the
    input file."""
    stage.set_up_home()


def vst3_scan(stage):
    """Ardour's scanner reads the bundle's factory and caches what it found, which Ardour's
    other programs then read."""
    stage.need(stage.ardour.config_file, "vst3.home")
    out = stage.ardour.scan_vst3(stage.bundle)
    (stage.folder / "scan.log").write_text(out)


def vst3_scan_record(stage):
    """The scan's record: identity, class identifier, buses."""
    stage.need(stage.folder / "scan.log", "vst3.scan")
    infos = stage.ardour.vst3_record().findall("VST3Info")
    check(len(infos) == 1, f"the scan found {len(infos)} plug-ins, not 1")
    info = infos[0].attrib
    facts = stage.facts
    want = {
        "name": facts["product"], "vendor": facts["vendor"], "category": "|".join(facts["vst3_categories"]),
        "version": facts["version"], "uid": stage.class_id(),
        "url": "", "email": "", "n_inputs": "2", "n_outputs": "2", "n_aux_inputs": "0",
        "n_aux_outputs": "0", "n_midi_inputs": "0", "n_midi_outputs": "0",
    }
    wrong = [f"{k} {info.get(k)!r} (want {v!r})" for k, v in want.items() if info.get(k) != v]
    check(not wrong, "scan record: " + ", ".join(wrong))
    check(info.get("sdk-version", "").startswith("VST 3.7."), f"sdk-version {info.get('sdk-version')!r}")


def vst3_scan_quiet(stage):
    """The scanner said nothing of warnings, errors or crashes."""
    log = stage.folder / "scan.log"
    stage.need(log, "vst3.scan")
    noisy = [line for line in log.read_text().splitlines()
             if any(w in line.lower() for w in ("warn", "error", "fail", "crash"))]
    check(not noisy, "the scanner said: " + " | ".join(noisy))


def session_case(stage):
    """The round-trip session: a track holding the plug-in at vael 37.5 with wet on, saved by
    one Ardour process; then the input file on the track, the session range its length."""
    if stage.form.name == "vst3":
        stage.need(stage.folder / "scan.log", "vst3.scan")
    stage.need(stage.ardour.config_file, f"{stage.form.name}.home")
    if stage.main.exists():
        shutil.rmtree(stage.main)
    stage.lua("create", stage.main, *stage.set_args(VAEL=0.375, WET=1))
    impulse = stage.impulse()
    ardour.place_audio(stage.main, MAIN, stage.impulse_path, len(impulse), 2, RATE)


def wet_off_case(stage):
    """A copy of the round-trip session, reopened, wet switched off, saved."""
    session = stage.copy_of(stage.main, "wet-off")
    stage.lua("set", session, *stage.set_args(VAEL=0.375, WET=0))
    target = stage.folder / "wet-off"
    if target.exists():
        shutil.rmtree(target)
    session.rename(target)


def session_reopen(stage):
    """Values set in one Ardour process are what the next one reads from the saved session."""
    got = stage.read_values(stage.copy_of(stage.main, "session-reopen"))
    stage.expect_params(got, {"VAEL": 0.375, "WET": 1.0}, "reopened")


def vst3_saved_blob(stage):
    """The saved session holds the state exactly as the plug-in writes it."""
    stage.need(stage.main, "vst3.session")
    class_id, _, text, trailer = stage.vst3_state(stage.main)
    check(class_id == stage.class_id(), f"the state is for class {class_id}, not {stage.class_id()}")
    check(text.startswith(STATE_PREFIX) and text.endswith("</NuvloxState>") and "\n" not in text,
          f"the XML text is not the single-line NuvloxState document: {text!r}")
    values = vst3state.parameter_values(text)
    check(list(values) == ["vael", "wet"], f"PARAM children {list(values)}, not ['vael', 'wet']")
    check(values == {"vael": 37.5, "wet": 1.0}, f"saved values {values}, not vael 37.5 and wet 1")
    check(trailer == {"Bypass": False}, f"trailer properties {trailer}, not Bypass off")


def lv2_saved_state(stage):
    """The saved session holds the state in the plug-in's own property, as the plug-in wrote it."""
    stage.need(stage.main, "lv2.session")
    text = stage.lv2_state(stage.main)
    check(text.startswith(STATE_PREFIX) and text.endswith("</NuvloxState>") and "\n" not in text,
          f"the XML text is not the single-line NuvloxState document: {text!r}")
    stage.expect_params(lv2_values(text), {"VAEL": 0.375, "WET": 1.0}, "saved")


def lv2_factory_presets(stage):
    """Ardour offers the bundle's factory presets by their labels, and loading each (as its preset
    menu does) gives the plug-in that preset's values, as the state saved after it shows."""
    presets = lv2state.factory_presets(stage.facts["factory_presets"]["source"])
    check(presets, "the factory preset list is empty")
    session = stage.copy_of(stage.main, "factory-presets")
    lines = stage.lua("presets", session, *[f"LOAD={p.label}" for p in presets])
    offered = {words[1]: words[2] for words in lines if words[0] == "preset"}
    missing = [p.label for p in presets if p.label not in offered]
    check(not missing, f"Ardour does not offer the factory presets {missing}; it offers {sorted(offered)}")
    wrong = []
    for i, preset in enumerate(presets, 1):
        got = lv2_values(stage.lv2_state(session, f"preset-{i}"))
        want = {"VAEL": preset.vael / 100.0, "WET": 1.0 if preset.wet else 0.0}
        if any(abs(got[k] - v) > 1e-6 for k, v in want.items()):
            wrong.append(f"{preset.label!r} gave {got}, not {want}")
    check(not wrong, "; ".join(wrong))


def export_wet_on(stage):
    """The exported session plays what nuvlox-render plays at the same values."""
    stage.export_matches(stage.copy_of(stage.main, "export-wet-on"), "wet-on", "--vael", "37.5", "--wet", "on")


def export_wet_off(stage):
    """...and again after wet was switched off in a later Ardour process."""
    session = stage.copy_of(stage.folder / "wet-off", "export-wet-off", "wet-off")
    stage.export_matches(session, "wet-off", "--vael", "37.5", "--wet", "off")


def vst3_edited_chunk_reopens(stage):
    """A state edited behind Ardour's back (other values in the chunk, the session's own control
    values left alone) is what the reopened plug-in holds."""
    session = stage.copy_of(stage.folder / "wet-off", "edited-chunk-reopens", "wet-off")
    stored, wet = stage.edit_vst3_chunk(session)
    got = stage.read_params(session)
    stage.expect_params(got, {"VAEL": 0.8025, "WET": wet}, f"reopened after the chunk edit (the session stores {stored})")


def vst3_edited_chunk_export(stage):
    """...and what it plays."""
    session = stage.copy_of(stage.folder / "wet-off", "edited-chunk-export", "wet-off")
    _, wet = stage.edit_vst3_chunk(session)
    stage.export_matches(session, "edited", "--vael", "80.25", "--wet", "on" if wet else "off")


def lv2_edited_state_reopens(stage):
    """A state edited behind Ardour's back in the session's state file is what the reopened
    plug-in holds."""
    session = stage.copy_of(stage.folder / "wet-off", "edited-state-reopens", "wet-off")
    wet = stage.edit_lv2_state(session)
    stage.expect_params(stage.read_values(session), {"VAEL": 0.8025, "WET": wet}, "reopened after the state edit")


def lv2_edited_state_export(stage):
    """...and what it plays."""
    session = stage.copy_of(stage.folder / "wet-off", "edited-state-export", "wet-off")
    wet = stage.edit_lv2_state(session)
    stage.export_matches(session, "edited", "--vael", "80.25", "--wet", "on" if wet else "off")


def automation_ramp(stage):
    """An automation lane opening vael from 0 to 100 between 0.25 s and 1.75 s. Ardour runs
    the export in 1024-sample cycles and the plug-in gets the lane's value at the end of
    each; nuvlox-render sets the value at the start of each of its 512-sample blocks. So the
    export may lead the render by up to a cycle and a block, and each exported sample must
    lie within what the render shows that far either side of it: exactly equal before the
    lane starts and once the plug-in's own ramp has settled after it. (Ardour keeps automation
    lanes for LV2 properties too, but its 7.3 Lua cannot name one: its AutomationType lacks the
    property kind, and it maps no URI to the URID the lane needs; so this is the VST3 form's.)"""
    stage.need(stage.folder / "scan.log", "vst3.scan")
    folder = home.fresh(stage.folder / "cases" / "automation-ramp")
    session, src = folder / MAIN, folder / "steady.wav"
    steady = steady_file(src)
    stage.lua("create", session, "VAEL=0", "WET=1")
    ardour.place_audio(session, MAIN, src, len(steady), 2, RATE)
    stage.lua("automate", session, "VAEL=0.25:0,1.75:1")
    got = stage.exported(session, folder / "export-automation.wav", len(steady))
    want = stage.render(src, folder / "render-automation.wav",
                        "--wet", "on", "--automate", "vael=0.25:0,1.75:100")[:len(got)]
    window = 1024 + 512
    lo, hi = sliding_extremes(want, window)
    outside = np.argwhere((got < lo) | (got > hi))
    if len(outside):
        frame, channel = outside[0]
        raise AssertionError(
            f"{len(outside)} samples off the ramp; first at {frame / RATE:.4f} s channel {channel}: "
            f"Ardour {got[frame, channel]:.6g}, nuvlox-render {lo[frame, channel]:.6g}..{hi[frame, channel]:.6g} "
            f"within {window} samples")
    taps = stage.facts["taps"]
    # Fully open, each side's three taps carry the steady level at one tap's full gain.
    full = np.float32(len(taps["left"]) * 0.5 * np.float32(taps["gain_full"]))
    check(len(taps["left"]) == len(taps["right"]), "the sides have different numbers of taps")
    check(got[-1, 0] == full and got[-1, 1] == full,
          f"the ramp ends at {got[-1].tolist()}, not the fully open {full:.7g}")


def nothing_left_running(stage):
    """No Ardour program (or anything it started) outlived its case."""
    left = leftovers(stage.ardour.home)
    check(not left, "still running after the stage (now killed): " + " | ".join(left))


# Each form's cases in the order they are listed; CTest orders them by their fixtures.
CASES = {
    "vst3": [("home", home_case), ("scan", vst3_scan), ("scan-record", vst3_scan_record),
             ("scan-quiet", vst3_scan_quiet), ("session", session_case), ("wet-off", wet_off_case),
             ("session-reopen", session_reopen), ("saved-state-blob", vst3_saved_blob),
             ("export-wet-on", export_wet_on), ("export-wet-off", export_wet_off),
             ("edited-chunk-reopens", vst3_edited_chunk_reopens), ("edited-chunk-export", vst3_edited_chunk_export),
             ("automation-ramp", automation_ramp), ("nothing-left-running", nothing_left_running)],
    "lv2": [("home", home_case), ("session", session_case), ("wet-off", wet_off_case),
            ("session-reopen", session_reopen), ("saved-state", lv2_saved_state),
            ("factory-presets", lv2_factory_presets),
            ("export-wet-on", export_wet_on), ("export-wet-off", export_wet_off),
            ("edited-state-reopens", lv2_edited_state_reopens), ("edited-state-export", lv2_edited_state_export),
            ("nothing-left-running", nothing_left_running)],
}


def case(form, function):
    def run(facts, options):
        stage = Stage(facts, options, form)
        started = time.monotonic()
        function(stage)
        retried = f"; {', '.join(stage.ardour.retries)} hung and ran again" if stage.ardour.retries else ""
        print(f"{form}: {time.monotonic() - started:.1f} s{retried}")
    return run


def add_options(parser):
    parser.add_argument("--work", help="the scratch folder, a folder per form in it "
                        "(default: tests/daw in the build folder)")
    parser.add_argument("--forms", default=",".join(CASES), help="the forms whose cases are listed (this build's)")


if __name__ == "__main__":
    import argparse

    # The forms the build makes decide the table, so they are read first.
    early = argparse.ArgumentParser(add_help=False)
    add_options(early)
    forms = [f for f in early.parse_known_args()[0].forms.split(",") if f]
    unknown = sorted(set(forms) - set(CASES))
    if unknown:
        early.error(f"no plug-in form {', '.join(unknown)}; the forms: {', '.join(CASES)}")
    cases.run({f"{form}.{name}": case(form, function) for form in forms for name, function in CASES[form]},
              add_options=add_options, description=__doc__)
