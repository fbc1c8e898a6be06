#!/usr/bin/python3
"""The editor under wine against the Linux editor at the same settings.

Renders the Linux editor's picture with the native tree's nuvlox-render (--editor-shot, under
xvfb-run) at the VAEL the probe opened the Windows editor at, then compares the probe's screenshot
with it pixel by pixel: both are JUCE's software renderer drawing the same pictures, so they may
differ only by a small tolerance in a few pixels. Exit status 0 when they match, 77 when the native
tree's tool is not built (a skip).
"""

import argparse
import json
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

SKIP = 77


def read_png(path):
    """8-bit RGB or RGBA, not interlaced: (width, height, rows of (r, g, b) tuples)."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"{path}: unsupported PNG ({depth}, {colour}, {interlace})"
    channels = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xff
            elif kind == 2:
                line[i] = (line[i] + up) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xff
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xff
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--screenshot", required=True, help="the probe's screenshot of the Windows editor")
    parser.add_argument("--native-facts", required=True,
                        help="the native tree's nuvlox-facts.json: its nuvlox-render and the VST3 bundle it plays")
    parser.add_argument("--vael", required=True, help="the VAEL (0 to 100) the probe opened the editor at")
    parser.add_argument("--tolerance", type=int, default=8, help="largest difference of a channel counted as equal")
    parser.add_argument("--stray", type=float, default=0.005, help="largest share of pixels beyond the tolerance")
    options = parser.parse_args()

    facts = Path(options.native_facts)
    facts = json.loads(facts.read_text()) if facts.is_file() else {}
    render = facts.get("tools", {}).get("render", "")
    if not Path(render).is_file():
        print(f"the Linux tree's nuvlox-render is not built: build it (./nuvlox build) to compare the editors")
        return SKIP
    # The Linux tree's own bundle, never whatever a user installed.
    plugin = ["--plugin", facts["bundles"]["vst3"]]
    with tempfile.TemporaryDirectory() as folder:
        # The tool renders audio as it takes the picture: its own demo input, into a scratch file.
        folder, linux = Path(folder), Path(folder) / "linux-editor.png"
        subprocess.run([render, "--make-demo-input", str(folder / "in.wav")], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["xvfb-run", "-a", render, str(folder / "in.wav"), str(folder / "out.wav"), *plugin,
                        "--vael", options.vael, "--editor-shot", str(linux)], check=True, stdout=subprocess.DEVNULL)
        lw, lh, lrows = read_png(linux)
    ww, wh, wrows = read_png(options.screenshot)
    if (lw, lh) != (ww, wh):
        print(f"the Windows editor is {ww} x {wh}, the Linux one {lw} x {lh}")
        return 1
    worst, stray = 0, 0
    for lrow, wrow in zip(lrows, wrows):
        for a, b in zip(lrow, wrow):
            difference = max(abs(x - y) for x, y in zip(a, b))
            worst = max(worst, difference)
            stray += difference > options.tolerance
    share = stray / (lw * lh)
    print(f"{lw} x {lh} at VAEL {options.vael}: largest difference {worst}, "
          f"{stray} pixels ({share:.3%}) beyond {options.tolerance}")
    return 0 if share <= options.stray else 1


if __name__ == "__main__":
    sys.exit(main())
