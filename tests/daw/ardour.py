"""Ardour 7 run headless: its Lua session tool, its export tool, its VST3 scanner, and the session
file they share.

Every Ardour program runs in a process group of its own, under a time limit; when it overruns or
fails, the whole group is killed, and after a normal exit anything it left in its group is killed
too, so no run leaves a process behind.
"""

import shutil
import xml.etree.ElementTree as ET
from pathlib import Path

from nuvloxtest import home as scratch
from nuvloxtest.processes import HostFailure, run_bounded, tail

HERE = Path(__file__).resolve().parent
LUA_SCRIPT = HERE / "session.lua"
ARDOUR_LIB = Path("/usr/lib/ardour7")
VST3_SCANNER = ARDOUR_LIB / "ardour-vst3-scanner"
LUA_TOOL, EXPORT_TOOL = "ardour7-lua", "ardour7-export"
TRACK_NAME = "Nuvlox test"  # as session.lua names it


class Ardour:
    """Ardour's headless tools with a private HOME, so no user configuration is read or written."""

    def __init__(self, home, env_extra=None, timeout=60):
        self.home = Path(home)
        self.timeout = timeout
        self.retries = []  # what hung and was tried again
        self.env = scratch.environment(self.home, **(env_extra or {}))

    @property
    def config_file(self):
        return self.home / ".config" / "ardour7" / "config"

    def configure(self, plugin_config):
        """Writes the configuration every program of this HOME reads: the Dummy backend shown,
        and the options plugin_config names (where to find the plug-in)."""
        config_dir = self.config_file.parent
        config_dir.mkdir(parents=True, exist_ok=True)
        options = {"hide-dummy-backend": "0", **plugin_config}
        root = ET.Element("Ardour")
        config = ET.SubElement(root, "Config")
        for name, value in options.items():
            ET.SubElement(config, "Option", name=name, value=value)
        ET.ElementTree(root).write(self.config_file, encoding="UTF-8", xml_declaration=True)

    def _run(self, argv, what, env=None, retry=False):
        """run_bounded, and for a step that changes nothing on disk, once more after a hang.
        Ardour 7.3 now and then never finishes an export: its main thread waits in
        Session::start_audio_export for the butler, which waits in butler_transport_work (seen
        about once in a hundred exports, with every plug-in thread idle). A fault of ours that
        hangs would hang the second time too."""
        try:
            return run_bounded(argv, env or self.env, self.timeout, what)
        except HostFailure as e:
            if not (retry and e.timed_out):
                raise
            self.retries.append(what)
            print(f"note: {what} hung; trying once more", flush=True)
            return run_bounded(argv, env or self.env, self.timeout, what + " (second try)")

    def lua(self, action, session_dir, name, plugin_type, plugin_name, rate, *args):
        """Runs one session.lua step; returns its "daw:" lines, split at tabs."""
        argv = [LUA_TOOL, str(LUA_SCRIPT), action, str(session_dir), name, plugin_type,
                plugin_name, str(rate), *args]
        out = self._run(argv, f"ardour7-lua {action}", retry=action == "read")
        lines = [line.split("\t")[1:] for line in out.splitlines() if line.startswith("daw:\t")]
        if ["done", action] not in lines:
            raise HostFailure(f"ardour7-lua {action}: the script did not finish\n" + tail(out, 25))
        return lines

    def export(self, session_dir, name, out_file):
        """Exports the session range through the master bus as a 32-bit float WAV file."""
        argv = [EXPORT_TOOL, "-b", "float", "-o", str(out_file), str(session_dir), name]
        self._run(argv, "ardour7-export", retry=True)
        if not Path(out_file).is_file():
            raise HostFailure(f"ardour7-export wrote no {out_file}")

    def scan_vst3(self, bundle):
        """Runs Ardour's VST3 scanner on one bundle, which caches what it found for the programs
        that come after; returns its output."""
        env = dict(self.env, LD_LIBRARY_PATH=str(ARDOUR_LIB))
        out = self._run([str(VST3_SCANNER), "-f", str(bundle)], "ardour-vst3-scanner", env=env)
        self.vst3_record()
        return out

    def vst3_record(self):
        """The scanner's cache record of the one bundle it scanned."""
        records = sorted((self.home / ".cache" / "ardour7" / "vst").glob("*.v3i"))
        if len(records) != 1:
            raise HostFailure(f"ardour-vst3-scanner left {len(records)} cache records, not 1")
        return ET.parse(records[0]).getroot()


# ---------------------------------------------------------------------------------------------
# The session file


def session_file(session_dir, name):
    return Path(session_dir) / f"{name}.ardour"


def _plugin_processor(root):
    for route in root.iter("Route"):
        if route.get("name") == TRACK_NAME:
            # Plug-in inserts, and only they, name the plug-in they hold.
            for proc in route.findall("Processor"):
                if proc.get("unique-id"):
                    return route, proc
            raise ValueError(f"track '{TRACK_NAME}' holds no plug-in")
    raise ValueError(f"no track '{TRACK_NAME}' in the session")


def plugin_chunk(session_dir, name):
    """The plug-in's saved state as the session stores it: the bytes behind its <chunk>."""
    import base64

    _, proc = _plugin_processor(ET.parse(session_file(session_dir, name)).getroot())
    chunk = proc.find(".//chunk")
    if chunk is None or not (chunk.text or "").strip():
        raise ValueError("the plug-in's processor has no <chunk>")
    return base64.b64decode(chunk.text.strip(), validate=True)


def stored_controls(session_dir, name):
    """The control values the session stores beside the chunk, by parameter name."""
    _, proc = _plugin_processor(ET.parse(session_file(session_dir, name)).getroot())
    return {c.get("name"): float(c.get("value")) for c in proc.findall("Controllable")}


def replace_plugin_chunk(session_dir, name, data):
    """Rewrites the <chunk> alone; the stored control values stay as they were."""
    import base64

    path = session_file(session_dir, name)
    tree = ET.parse(path)
    _, proc = _plugin_processor(tree.getroot())
    proc.find(".//chunk").text = base64.b64encode(data).decode("ascii")
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def place_audio(session_dir, name, wav, frames, channels, rate):
    """Puts a whole audio file on the test track at the session start, and makes the session
    range the file's length, by writing the sources, the region and the range into the session
    file as Ardour itself writes them for a recording (Ardour's Lua has no import without its
    editor). The region has no fades, so the file plays exactly as it is."""
    path = session_file(session_dir, name)
    tree = ET.parse(path)
    root = tree.getroot()
    audiofiles = Path(session_dir) / "interchange" / name / "audiofiles"
    audiofiles.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(wav, audiofiles / Path(wav).name)

    counter = int(root.get("id-counter"))

    def new_id():
        nonlocal counter
        counter += 1
        return str(counter)

    # Session time is in superclock ticks; a sample must be a whole number of them.
    ticks = int(root.find("TempoMap").get("superclocks-per-second"))
    if (frames * ticks) % rate:
        raise ValueError(f"{frames} samples at {rate} Hz are no whole number of superclock ticks")
    length = frames * ticks // rate

    sources = root.find("Sources")
    source_ids = []
    for channel in range(channels):
        source_ids.append(new_id())
        ET.SubElement(sources, "Source", {
            "name": Path(wav).name, "type": "audio", "flags": "", "id": source_ids[-1],
            "natural-position": "a0", "channel": str(channel), "origin": "", "gain": "1"})

    def region(whole_file):
        attrs = {
            "name": Path(wav).stem, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": "1" if whole_file else "0", "whole-file": "1" if whole_file else "0",
            "import": "0", "external": "0", "sync-marked": "0", "left-of-split": "0",
            "right-of-split": "0", "hidden": "0", "position-locked": "0", "valid-transients": "0",
            "start": "a0", "length": f"a{length}@a0", "sync-position": "a0", "ancestral-start": "a0",
            "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
            "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
            "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
            "scale-amplitude": "1", "id": new_id(), "type": "audio", "first-edit": "nothing",
            "channels": str(channels)}
        for i, sid in enumerate(source_ids):
            attrs[f"source-{i}"] = sid
            attrs[f"master-source-{i}"] = sid
        return attrs

    ET.SubElement(root.find("Regions"), "Region", region(True))
    route, _ = _plugin_processor(root)
    playlist = next((p for p in root.find("Playlists") if p.get("orig-track-id") == route.get("id")), None)
    if playlist is None:
        raise ValueError(f"no playlist for track '{TRACK_NAME}'")
    ET.SubElement(playlist, "Region", region(False))

    locations = root.find("Locations")
    for loc in list(locations):
        if "IsSessionRange" in (loc.get("flags") or ""):
            locations.remove(loc)
    ET.SubElement(locations, "Location", {
        "id": new_id(), "name": "session", "start": "a0", "end": f"a{length}",
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})

    root.set("id-counter", str(counter))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def lv2_state_file(session_dir, name):
    """The Turtle file of the LV2 plug-in's state that the session (or snapshot) name refers to:
    Ardour keeps it under plugins/PROCESSOR-ID/STATE-DIR/ and names the folder in the session."""
    _, proc = _plugin_processor(ET.parse(session_file(session_dir, name)).getroot())
    lv2 = proc.find("lv2")
    if lv2 is None or not lv2.get("state-dir"):
        raise ValueError("the plug-in's processor names no LV2 state folder")
    path = Path(session_dir) / "plugins" / proc.get("id") / lv2.get("state-dir") / "state.ttl"
    if not path.is_file():
        raise ValueError(f"the session names the LV2 state {path}, which is missing")
    return path
