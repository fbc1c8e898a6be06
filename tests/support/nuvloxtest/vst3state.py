"""The plug-in's state as a VST3 host stores it, decoded strictly.

A host that saves a VST3 plug-in into its project keeps a preset container: "VST3", a version, the
component's class identifier as 32 hexadecimal characters, the offset of a chunk list, the chunks,
and the list ("List", a count, then per chunk a four-character identifier, an offset and a size).
The "Comp" chunk is what the component's getState wrote: Nuvlox's state blob ("VC2!", the length
of the XML text, the text, a 0 byte) followed by JUCE's "JUCEPrivateData" trailer, which carries
the host's bypass state.

Every reader here raises StateError naming the first thing that is not as it must be; the builders
write the same layout back, so a test can hand the host a state with other values in it.
"""

import struct
import xml.etree.ElementTree as ET

PRIVATE_NAME = b"JUCEPrivateData"
BLOB_MAGIC = b"VC2!"


class StateError(ValueError):
    pass


def _need(cond, what):
    if not cond:
        raise StateError(what)


# ---------------------------------------------------------------------------------------------
# Preset container


def parse_preset(data):
    """Returns (class identifier, [(chunk identifier, bytes), ...]) in the list's order."""
    _need(len(data) >= 48, f"preset container of {len(data)} bytes is shorter than its 48-byte header")
    _need(data[:4] == b"VST3", f"preset container starts with {data[:4]!r}, not b'VST3'")
    version = struct.unpack_from("<i", data, 4)[0]
    _need(version == 1, f"preset container version {version}, not 1")
    class_id = data[8:40].decode("ascii", "replace")
    list_at = struct.unpack_from("<q", data, 40)[0]
    _need(48 <= list_at <= len(data) - 8, f"chunk list offset {list_at} outside the {len(data)}-byte container")
    _need(data[list_at:list_at + 4] == b"List", f"chunk list at {list_at} starts with {data[list_at:list_at + 4]!r}")
    count = struct.unpack_from("<i", data, list_at + 4)[0]
    _need(list_at + 8 + 20 * count == len(data),
          f"chunk list of {count} entries at {list_at} does not end the {len(data)}-byte container")
    chunks = []
    for i in range(count):
        cid, offset, size = struct.unpack_from("<4sqq", data, list_at + 8 + 20 * i)
        _need(48 <= offset and offset + size <= list_at,
              f"chunk {cid!r} at {offset} of {size} bytes lies outside the data before the list")
        chunks.append((cid.decode("ascii", "replace"), data[offset:offset + size]))
    return class_id, chunks


def build_preset(class_id, chunks):
    body = b"".join(c for _, c in chunks)
    head = b"VST3" + struct.pack("<i", 1) + class_id.encode("ascii")
    list_at = len(head) + 8 + len(body)
    entries, offset = [], len(head) + 8
    for cid, c in chunks:
        entries.append(struct.pack("<4sqq", cid.encode("ascii"), offset, len(c)))
        offset += len(c)
    return head + struct.pack("<q", list_at) + body + b"List" + struct.pack("<i", len(chunks)) + b"".join(entries)


def component_chunk(chunks):
    comp = [c for cid, c in chunks if cid == "Comp"]
    _need(len(comp) == 1, f"{len(comp)} 'Comp' chunks, not 1 (chunks: {[cid for cid, _ in chunks]})")
    return comp[0]


# ---------------------------------------------------------------------------------------------
# Component state: the blob and the trailer


def _compressed_int(data, pos, what):
    _need(pos < len(data), f"{what}: no room for a count")
    head = data[pos]
    n = head & 0x7F
    _need(n <= 4 and pos + 1 + n <= len(data), f"{what}: bad count header {head:#x}")
    value = int.from_bytes(data[pos + 1:pos + 1 + n], "little")
    return (-value if head & 0x80 else value), pos + 1 + n


def _c_string(data, pos, what):
    end = data.find(b"\0", pos)
    _need(end >= 0, f"{what}: no terminated string")
    return data[pos:end], end + 1


def _private_tree(tree):
    """Decodes the trailer's tree: a type name, properties (name and value), children.
    Returns its properties; only booleans, the one kind it carries, are decoded."""
    name, pos = _c_string(tree, 0, "private tree")
    _need(name == PRIVATE_NAME, f"private tree of type {name!r}, not {PRIVATE_NAME!r}")
    count, pos = _compressed_int(tree, pos, "private tree properties")
    props = {}
    for _ in range(count):
        pname, pos = _c_string(tree, pos, "private tree property name")
        size, pos = _compressed_int(tree, pos, f"property {pname!r}")
        value = tree[pos:pos + size]
        pos += size
        _need(value in (b"\x02", b"\x03"), f"property {pname!r} holds {value!r}, not a boolean")
        props[pname.decode()] = value == b"\x02"
    children, pos = _compressed_int(tree, pos, "private tree children")
    _need(children == 0, f"private tree has {children} children, not 0")
    _need(pos == len(tree), f"private tree has {len(tree) - pos} bytes after its end")
    return props


def parse_component(comp):
    """Returns (XML text, trailer properties) of a component state, checking every length."""
    _need(len(comp) >= 9, f"component state of {len(comp)} bytes")
    _need(comp[:4] == BLOB_MAGIC, f"blob magic {comp[:4]!r}, not {BLOB_MAGIC!r}")
    n = struct.unpack_from("<I", comp, 4)[0]
    _need(9 + n <= len(comp), f"blob length field {n} runs past the {len(comp)}-byte state")
    _need(comp[8 + n] == 0, f"byte after the {n}-byte XML text is {comp[8 + n]:#x}, not 0")
    text = comp[8:8 + n]
    _need(b"\0" not in text, "the XML text holds a 0 byte")
    rest = comp[9 + n:]
    _need(rest.endswith(PRIVATE_NAME), f"state does not end with {PRIVATE_NAME!r} (ends {rest[-15:]!r})")
    _need(len(rest) >= 31, f"trailer of {len(rest)} bytes is shorter than its 31 fixed bytes")
    _need(rest[:8] == bytes(8), f"trailer starts with {rest[:8].hex()}, not eight zero bytes")
    f = struct.unpack_from("<q", rest, len(rest) - 23)[0]
    _need(len(rest) == 31 + f, f"trailer of {len(rest)} bytes with a {f}-byte tree, not {31 + f}")
    props = _private_tree(rest[8:8 + f])
    try:
        return text.decode("utf-8"), props
    except UnicodeDecodeError as e:
        raise StateError(f"the XML text is not UTF-8: {e}") from None


def build_component(xml_text, trailer_from):
    """A component state holding xml_text, with the trailer copied from another state."""
    text = xml_text.encode("utf-8")
    n = struct.unpack_from("<I", trailer_from, 4)[0]
    return BLOB_MAGIC + struct.pack("<I", len(text)) + text + b"\0" + trailer_from[9 + n:]


def parameter_values(xml_text, root_tag="NuvloxState"):
    """The PARAM children of the state document as {id: float value}, in document order."""
    try:
        root = ET.fromstring(xml_text)
    except ET.ParseError as e:
        raise StateError(f"the XML text does not parse: {e}") from None
    _need(root.tag == root_tag, f"root element <{root.tag}>, not <{root_tag}>")
    values = {}
    for child in root:
        _need(child.tag == "PARAM" and "id" in child.attrib and "value" in child.attrib,
              f"unexpected child {ET.tostring(child, encoding='unicode')}")
        values[child.get("id")] = float(child.get("value"))
    return values


def with_parameter_values(xml_text, values):
    """The state document with the given PARAM values replaced, written on one line as the
    plug-in writes it."""
    declaration, _, body = xml_text.partition("?>")
    root = ET.fromstring(xml_text)
    for child in root:
        if child.get("id") in values:
            child.set("value", values[child.get("id")])
    return declaration + "?> " + ET.tostring(root, encoding="unicode", short_empty_elements=True).replace(" />", "/>")
