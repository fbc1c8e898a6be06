"""The plug-in's state as an LV2 host stores it, and LV2 presets that carry one.

JUCE's LV2 wrapper keeps the whole state in one property, <URI:StateString>, an atom:String
holding the state blob in JUCE's own MemoryBlock base-64 form: the byte count, a '.', then six
bits a character, least significant first, from the alphabet below (not RFC 4648). The blob is
Nuvlox's own: "VC2!", the length of the XML text, the text, a 0 byte; no JUCE trailer.
"""

import re
import struct
from dataclasses import dataclass
from pathlib import Path

from .vst3state import BLOB_MAGIC, StateError

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def _need(cond, what):
    if not cond:
        raise StateError(what)


def encode(data):
    n = int.from_bytes(data, "little")
    return f"{len(data)}." + "".join(ALPHABET[(n >> 6 * i) & 63] for i in range((len(data) * 8 + 5) // 6))


def decode(text):
    size, dot, body = text.partition(".")
    _need(dot and size.isdigit(), f"state string {text[:20]!r}... does not start with a byte count and '.'")
    bad = sorted(set(body) - set(ALPHABET))
    _need(not bad, f"state string holds characters outside JUCE's alphabet: {''.join(bad)!r}")
    _need(len(body) == (int(size) * 8 + 5) // 6, f"{len(body)} characters for {size} bytes")
    n = sum(ALPHABET.index(c) << 6 * i for i, c in enumerate(body))
    return (n & ((1 << 8 * int(size)) - 1)).to_bytes(int(size), "little")


def parse_blob(blob):
    """The XML text of a state blob, checking its length field and its end."""
    _need(blob[:4] == BLOB_MAGIC, f"blob magic {blob[:4]!r}, not {BLOB_MAGIC!r}")
    _need(len(blob) >= 9, f"blob of {len(blob)} bytes")
    n = struct.unpack_from("<I", blob, 4)[0]
    _need(len(blob) == 9 + n and blob[-1] == 0, f"blob of {len(blob)} bytes with a {n}-byte text, not {9 + n} ending in 0")
    return blob[8:8 + n].decode("utf-8")


def build_blob(xml_text):
    text = xml_text.encode("utf-8")
    return BLOB_MAGIC + struct.pack("<I", len(text)) + text + b"\0"


def state_key(uri):
    """The property JUCE's LV2 wrapper keeps the state in, for the plug-in of that URI."""
    return uri + ":StateString"


def _property(uri):
    return re.compile(r'<' + re.escape(state_key(uri)) + r'>\s*"([^"]*)"')


def state_text(ttl, uri):
    """The XML text inside a saved state's Turtle, of the plug-in of that URI."""
    found = _property(uri).findall(ttl)
    _need(len(found) == 1, f"{len(found)} <{state_key(uri)}> properties in the state, not 1")
    return parse_blob(decode(found[0]))


def with_state_text(ttl, xml_text, uri):
    """The Turtle with the state property holding another XML text, all else unchanged."""
    state_text(ttl, uri)
    return _property(uri).sub(lambda m: f'<{state_key(uri)}> "{encode(build_blob(xml_text))}"', ttl)


def state_document(vael, wet):
    return ('<?xml version="1.0" encoding="UTF-8"?> <NuvloxState>'
            f'<PARAM id="vael" value="{vael:g}"/><PARAM id="wet" value="{wet:g}"/></NuvloxState>')


def write_preset(folder, uri, label, xml_text, ports=None):
    """An LV2 preset bundle for the plug-in of that URI, named label, holding that state and
    the control ports' values ports ({symbol: value}, as hosts that save presets write them);
    folder must be on LV2_PATH when the host starts."""
    bundle = Path(folder) / (re.sub(r"[^A-Za-z0-9]+", "-", label) + ".lv2")
    bundle.mkdir(parents=True, exist_ok=True)
    prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n")
    (bundle / "manifest.ttl").write_text(
        prefixes + f"<preset.ttl> a pset:Preset ; lv2:appliesTo <{uri}> ; rdfs:seeAlso <preset.ttl> .\n")
    (bundle / "preset.ttl").write_text(
        prefixes + f'<preset.ttl> a pset:Preset ; lv2:appliesTo <{uri}> ; rdfs:label "{label}" ;\n'
        + "".join(f'\tlv2:port [ lv2:symbol "{symbol}" ; pset:value {float(value)!r} ] ;\n'
                  for symbol, value in (ports or {}).items())
        + f'\tstate:state [ <{state_key(uri)}> "{encode(build_blob(xml_text))}" ] .\n')


@dataclass
class FactoryPreset:
    id: str
    vael: float
    wet: bool
    label: str


def factory_presets(path):
    """The one list of the plug-in's factory presets (Presets/factory-presets.txt): "id vael
    on|off label" a line, # comments."""
    presets = []
    for line in Path(path).read_text().splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        ident, vael, wet, label = line.split(None, 3)
        presets.append(FactoryPreset(ident, float(vael), wet == "on", label.strip()))
    return presets
