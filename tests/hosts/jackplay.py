"""Plays a stereo signal through a JACK client's inputs and records its outputs, sample-exact.

    jackplay.py IN.wav OUT.wav CLIENT [--settle SECONDS] [--timeout SECONDS]

Two JACK clients of our own, a player feeding CLIENT:audio_in_1/2 and a recorder reading
CLIENT:audio_out_1/2, so that the graph runs player, plug-in, recorder in one cycle with no loop.
Both note the cycle's frame time with each buffer, so the recording is lined up with the
playback exactly, whatever cycle the playback started in. Playback starts after --settle seconds
of silence (the plug-in's own smoothing of values set at start-up has come to rest by then), and
OUT.wav holds the frames from the first played sample on, as many as IN.wav has.
"""

import argparse
import sys
import threading
import time

import jack
import numpy as np

from nuvloxtest import wavfile

GAPS = 3  # the exit status for a recording the server broke up: worth another try


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("client", help="the JACK client name of the plug-in host")
    parser.add_argument("--settle", type=float, default=0.5)
    parser.add_argument("--timeout", type=float, default=20.0)
    args = parser.parse_args()

    signal_in, rate = wavfile.read_float(args.input)
    frames = len(signal_in)

    player = jack.Client("nuvlox-player", no_start_server=True)
    recorder = jack.Client("nuvlox-recorder", no_start_server=True)
    if player.samplerate != rate:
        sys.exit(f"jackplay: the JACK server runs at {player.samplerate} Hz, the input file at {rate} Hz")
    outs = [player.outports.register(f"out_{i + 1}") for i in range(2)]
    ins = [recorder.inports.register(f"in_{i + 1}") for i in range(2)]

    start = {"frame": None}  # the frame time at which the first input sample plays
    played = {"pos": 0}
    recorded = []  # (frame time, buffer) for every cycle from the start on
    done = threading.Event()

    @player.set_process_callback
    def play(n):
        now = player.last_frame_time
        if start["frame"] is None:
            start["frame"] = now + int(args.settle * rate)
        begin = max(0, now - start["frame"])
        offset = max(0, start["frame"] - now)  # silence before the start within this cycle
        for channel, port in enumerate(outs):
            buffer = port.get_array()
            buffer[:] = 0
            if offset < n and begin < frames:
                count = min(n - offset, frames - begin)
                buffer[offset:offset + count] = signal_in[begin:begin + count, channel]
        played["pos"] = begin

    @recorder.set_process_callback
    def record(n):
        if start["frame"] is None or done.is_set():
            return
        now = recorder.last_frame_time
        if now + n <= start["frame"]:
            return
        recorded.append((now, np.stack([port.get_array().copy() for port in ins], axis=1)))
        if now + n >= start["frame"] + frames:
            done.set()

    with player, recorder:
        for i in range(2):
            player.connect(outs[i], f"{args.client}:audio_in_{i + 1}")
            recorder.connect(f"{args.client}:audio_out_{i + 1}", ins[i])
        if not done.wait(args.settle + frames / rate + args.timeout):
            sys.exit(f"jackplay: no full recording within {args.timeout} s (is {args.client} running?)")
        time.sleep(0.05)

    first = recorded[0][0]
    take = np.concatenate([buffer for _, buffer in recorded])
    skip = start["frame"] - first
    out = take[skip:skip + frames]
    if len(out) != frames or any(b[0] != first + sum(len(x) for _, x in recorded[:i]) for i, b in enumerate(recorded)):
        print("jackplay: the recording has gaps (the server skipped a cycle)", file=sys.stderr)
        sys.exit(GAPS)
    wavfile.write_float(args.output, out, rate)


if __name__ == "__main__":
    main()
