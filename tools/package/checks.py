#!/usr/bin/python3
"""Helpers of check.sh that need to read binary files.

  checks.py write-impulse WAV          a 24-bit stereo WAV, 44100 Hz: 0.5 at sample 0, then silence
  checks.py check-taps WAV             the render of it at vael 50: dry and six taps, nothing else
  checks.py pe-version EXE VERSION PUBLISHER
                                       the executable's version resource names this release
"""
import struct
import sys
import wave

RATE = 44100
HEIGHT = 0x400000  # 0.5 in 24-bit samples
TAP_GAIN = 0.104166664  # 0.5 squared times 0.41666666
TAPS = ((1279, 2073, 3660), (1632, 2690, 4719))  # 29, 47, 83 ms left; 37, 61, 107 ms right


def write_impulse(path):
    frames = bytearray(200 * 6)
    frames[0:3] = frames[3:6] = HEIGHT.to_bytes(3, "little")
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(3)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))
    return 0


def check_taps(path):
    with wave.open(path, "rb") as f:
        if (f.getnchannels(), f.getsampwidth(), f.getframerate()) != (2, 3, RATE):
            print(f"{path}: {f.getnchannels()} channels, {8 * f.getsampwidth()} bits, {f.getframerate()} Hz")
            return 1
        data = f.readframes(f.getnframes())
    count = len(data) // 6
    problems = []
    if count < 200 + TAPS[1][-1]:
        problems.append(f"{count} frames: the 107 ms tail is missing")
    tap = round(HEIGHT * TAP_GAIN)
    for channel in range(2):
        want = {0: HEIGHT}
        want.update({t: tap for t in TAPS[channel]})
        for i in range(count):
            offset = 6 * i + 3 * channel
            got = int.from_bytes(data[offset:offset + 3], "little", signed=True)
            if abs(got - want.get(i, 0)) > 1:
                problems.append(f"channel {channel} sample {i}: {got}, want {want.get(i, 0)}")
    for line in problems[:10]:
        print(line)
    return 1 if problems else 0


def pe_version(path, version, publisher):
    import pefile

    pe = pefile.PE(path)
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = tuple(int(n) for n in (version + ".0").split("."))
    want = {"ProductVersion": version, "FileVersion": version, "CompanyName": publisher, "ProductName": "Nuvlox"}
    problems = [f"{k} is {strings.get(k)!r}, want {v!r}" for k, v in want.items() if strings.get(k) != v]
    got = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF, fixed.ProductVersionLS >> 16,
           fixed.ProductVersionLS & 0xFFFF)
    if got != numbers:
        problems.append(f"fixed product version {got}, want {numbers}")
    if pe.FILE_HEADER.Machine != 0x8664:
        problems.append(f"machine 0x{pe.FILE_HEADER.Machine:x}, want x86-64")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    commands = {"write-impulse": write_impulse, "check-taps": check_taps, "pe-version": pe_version}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(commands[sys.argv[1]](*sys.argv[2:]))
