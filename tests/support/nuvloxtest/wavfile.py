"""32-bit float WAV files, the form the test stages feed hosts and compare their output in.

Python's wave module reads integer PCM only, so this is a small RIFF reader and writer of its own.
"""

import struct

import numpy as np

WAVE_FORMAT_IEEE_FLOAT = 3
WAVE_FORMAT_EXTENSIBLE = 0xFFFE


def write_float(path, samples, rate):
    """Writes frames x channels float32 samples as a 32-bit float WAV file."""
    data = np.ascontiguousarray(samples, dtype="<f4")
    frames, channels = data.shape
    payload = data.tobytes()
    fmt = struct.pack("<HHIIHH", WAVE_FORMAT_IEEE_FLOAT, channels, rate, rate * channels * 4, channels * 4, 32)
    fact = struct.pack("<I", frames)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" + struct.pack("<I", 4) + fact
            + b"data" + struct.pack("<I", len(payload)) + payload)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_float(path):
    """Returns (samples as frames x channels float32, rate) of a 32-bit float WAV file.

    Raises ValueError for anything else, so a tool that silently wrote another format fails the
    comparison with a message instead of comparing reinterpreted bytes."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a RIFF WAVE file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack_from("<I", raw, pos + 4)[0]
        body = raw[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == WAVE_FORMAT_EXTENSIBLE and len(body) >= 26:
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag != WAVE_FORMAT_IEEE_FLOAT or bits != 32:
        raise ValueError(f"{path}: format {tag} with {bits} bits, not 32-bit float")
    samples = np.frombuffer(data[:len(data) // (4 * channels) * 4 * channels], dtype="<f4")
    return samples.reshape(-1, channels), rate
