#!/usr/bin/env python3
"""Writes resources/chimes.wav: a two-note bell chime, PCM 16-bit stereo at 22,050 Hz.

13,933 frames make the file exactly 55,776 bytes (about 0.63 s). Deterministic: running it
again gives the same bytes.
"""
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 22050
FRAMES = 13933
# (start in seconds, fundamental in Hz): a falling major third, like a door chime.
NOTES = [(0.0, 1318.5), (0.16, 1046.5)]
# Bell-like partials: (ratio to the fundamental, level, decay per second).
PARTIALS = [(1.0, 1.0, 6.0), (2.0, 0.35, 9.0), (3.01, 0.12, 14.0)]


def sample(t: float) -> float:
    value = 0.0
    for start, freq in NOTES:
        local = t - start
        if local < 0:
            continue
        attack = min(1.0, local / 0.004)  # 4 ms attack avoids a click
        for ratio, level, decay in PARTIALS:
            value += attack * level * math.exp(-decay * local) * math.sin(2 * math.pi * freq * ratio * local)
    # Fade the last 30 ms to silence so the sound ends cleanly.
    tail = (FRAMES / RATE) - t
    if tail < 0.03:
        value *= max(0.0, tail / 0.03)
    return value * 0.3


def main() -> int:
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources" / "chimes.wav"
    frames = bytearray()
    for i in range(FRAMES):
        v = max(-1.0, min(1.0, sample(i / RATE)))
        s = int(round(v * 32767))
        frames += struct.pack("<hh", s, s)
    with wave.open(str(out), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
    print(f"{out}: {out.stat().st_size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
