#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a stand-in for broadcast programme, for the README's picture of
tarnex-measure: 90 s of stereo noise shaped like music (most power below
1 kHz, falling towards 15 kHz, nothing below 30 Hz), the two channels
mostly alike, its loudness changing phrase by phrase, at 48000 samples/s in
16 bits.

Usage: python3 docs/programme.py OUTPUT.wav
"""

import array
import math
import random
import sys
import wave

RATE = 48000
SECONDS = 90


def main(path):
    rng = random.Random(14)
    # Two one-pole low-passes per channel: a warm body and some treble.
    body = math.exp(-2 * math.pi * 300 / RATE)
    air = math.exp(-2 * math.pi * 4000 / RATE)
    rumble = math.exp(-2 * math.pi * 30 / RATE)
    state = [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0]]
    frames = array.array("h")
    level = 0.5
    for n in range(RATE * SECONDS):
        if n % (RATE * 4) == 0:
            level = rng.uniform(0.25, 1.0)   # a new phrase every 4 s
        common = rng.gauss(0.0, 1.0)
        for channel in range(2):
            white = 0.8 * common + 0.6 * rng.gauss(0.0, 1.0)
            low, high, slow = state[channel]
            low = body * low + (1 - body) * white
            high = air * high + (1 - air) * white
            mix = 2.2 * low + 0.35 * high
            slow = rumble * slow + (1 - rumble) * mix
            state[channel] = [low, high, slow]
            sample = level * (mix - slow)
            frames.append(max(-32767, min(32767, int(32767 * sample))))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames.tobytes())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: docs/programme.py OUTPUT.wav")
    main(sys.argv[1])
