#!/usr/bin/env python3
"""Writes the eight reminder sounds (short mono WAV files of sine tones) into ui/src/reminders/sounds/."""
import math
import struct
import wave
from pathlib import Path

RATE = 22050
OUT = Path(__file__).resolve().parent.parent / "ui" / "src" / "reminders" / "sounds"

# Each sound: notes of (frequency in Hz, seconds), with an overtone share and a decay rate.
SOUNDS = {
    "default": ([(880, 0.18), (1175, 0.28)], 0.25, 6.0),
    "chime": ([(1319, 0.5)], 0.4, 5.0),
    "soft": ([(523, 0.25), (659, 0.35)], 0.05, 3.5),
    "bright": ([(1047, 0.1), (1319, 0.1), (1568, 0.22)], 0.2, 7.0),
    "pulse": ([(740, 0.08), (0, 0.06), (740, 0.08), (0, 0.06), (740, 0.12)], 0.1, 2.0),
    "echo": ([(988, 0.16), (988, 0.16), (988, 0.22)], 0.3, 9.0),
    "marimba": ([(587, 0.14), (784, 0.14), (988, 0.26)], 0.6, 14.0),
    "notify": ([(1568, 0.09), (2093, 0.2)], 0.15, 8.0),
}


def samples(notes, overtone, decay, loudness):
    out = []
    for frequency, seconds in notes:
        count = int(RATE * seconds)
        for i in range(count):
            t = i / RATE
            if frequency == 0:
                out.append(0.0)
                continue
            # A short attack against clicks, then an exponential fall.
            envelope = min(1.0, t / 0.005) * math.exp(-decay * t)
            tone = math.sin(2 * math.pi * frequency * t) + overtone * math.sin(4 * math.pi * frequency * t)
            out.append(loudness * envelope * tone / (1 + overtone))
    return out


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, (notes, overtone, decay) in SOUNDS.items():
        # The echo's repeats fade one after another.
        loud = samples(notes, overtone, decay, 0.6)
        if name == "echo":
            third = len(loud) // 3
            loud = [v * (1.0 if i < third else 0.5 if i < 2 * third else 0.25) for i, v in enumerate(loud)]
        with wave.open(str(OUT / f"{name}.wav"), "wb") as file:
            file.setnchannels(1)
            file.setsampwidth(2)
            file.setframerate(RATE)
            file.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767)) for v in loud))


if __name__ == "__main__":
    main()
