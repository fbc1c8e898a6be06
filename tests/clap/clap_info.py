#!/usr/bin/env python3
"""The built Nuvlox.clap as surge-synthesizer's clap-info (built in the suite from
third_party/clap-info) reports it: it loads the file, creates and activates the plug-in at
48 kHz and prints what the plug-in says of itself as JSON. Every expected value comes from the
build's facts."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from nuvloxtest import cases  # noqa: E402

# The rate clap-info activates the plug-in at, and the effect's tail there (0.107 s).
CLAP_INFO_RATE = 48000
TAIL_SECONDS = 0.107


def report(facts):
    """clap-info's JSON for the built plug-in: the one plug-in it describes."""
    tool, plugin = facts["tools"]["clap_info"], facts["bundles"]["clap"]
    if not tool:
        raise cases.Skip("clap-info was not built (libjsoncpp-dev missing)")
    done = subprocess.run([tool, plugin], capture_output=True, text=True, timeout=60, check=False)
    assert done.returncode == 0, f"clap-info failed ({done.returncode}): {done.stderr}"
    data = json.loads(done.stdout)
    assert data["plugin_count"] == 1, data["plugin_count"]
    assert len(data["plugins"]) == 1
    return data["plugins"][0]


def descriptor(facts, _options):
    seen = report(facts)["descriptor"]
    expected = {
        "id": facts["clap_id"],
        "name": facts["product"],
        "vendor": facts["vendor"],
        "version": facts["version"],
        "features": facts["clap_features"],
    }
    for key, value in expected.items():
        assert seen[key] == value, f"{key}: {seen[key]!r}, expected {value!r}"


def stereo_ports(facts, _options):
    extensions = report(facts)["extensions"]
    ports = extensions["clap.audio-ports"]
    assert ports["implemented"]
    for side, name in (("input", "Input"), ("output", "Output")):
        assert ports[f"{side}-port-count"] == 1, ports
        (port,) = ports[f"{side}-ports"]
        assert port["name"] == name, port
        assert port["channel-count"] == 2 and port["port-type"] == "stereo", port
        assert "CLAP_AUDIO_PORT_IS_MAIN" in port["flags"]["fields"], port
    # In place: each main port names the other as its pair.
    (inp,), (out,) = ports["input-ports"], ports["output-ports"]
    assert inp["in-place-pair"] == out["id"] and out["in-place-pair"] == inp["id"], ports
    notes = extensions["clap.note-ports"]
    assert notes["input-port-count"] == 0 and notes["output-port-count"] == 0, notes
    assert extensions["clap.latency"]["latency"] == 0
    assert extensions["clap.tail"]["tail"] == round(CLAP_INFO_RATE * TAIL_SECONDS), extensions["clap.tail"]


def string_hash(text):
    """JUCE's String::hashCode, from which the CLAP form's parameter ids are made: hosts store
    them in projects, so they may never change."""
    value = 0
    for c in text:
        value = (value * 31 + ord(c)) & 0xFFFFFFFF
    return value


def two_parameters(facts, _options):
    params = report(facts)["extensions"]["clap.params"]
    assert params["param-count"] == 2, params
    vael, wet = params["param-info"]
    assert vael["name"] == "VAEL" and wet["name"] == "WET", params
    assert vael["values"] == {"min": 0.0, "max": 100.0, "default": 0.0, "current": 0.0}, vael
    assert wet["values"] == {"min": 0.0, "max": 1.0, "default": 0.0, "current": 0.0}, wet
    assert sorted(vael["flags"]) == ["auto"], vael
    assert sorted(wet["flags"]) == ["auto", "stepped"], wet
    assert vael["module"] == "" and wet["module"] == ""
    assert int(vael["id"], 16) == string_hash("vael"), vael["id"]
    assert int(wet["id"], 16) == string_hash("wet"), wet["id"]


def state(facts, _options):
    saved = report(facts)["extensions"]["clap.state"]
    # The plug-in's own blob at the defaults: magic, length, the XML text, a zero.
    assert saved["implemented"] and saved["bytes-written"] > 9, saved


def only_the_entry_exported(facts, _options):
    done = subprocess.run(["nm", "-D", "--defined-only", facts["bundles"]["clap"]],
                          capture_output=True, text=True, check=True)
    symbols = sorted(line.split()[-1] for line in done.stdout.splitlines() if line.strip())
    assert symbols == ["clap_entry"], symbols


cases.run({
    "descriptor": descriptor,
    "stereo_ports": stereo_ports,
    "two_parameters": two_parameters,
    "state": state,
    "only_the_entry_exported": only_the_entry_exported,
})
