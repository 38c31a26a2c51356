#!/usr/bin/env python3
"""Writes a 16-bit PCM WAV file holding a sine tone (the same in every channel)."""

import argparse
import wave

import numpy as np


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output")
    parser.add_argument("--frequency", type=float, default=440.0)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--amplitude", type=float, default=0.5)
    parser.add_argument("--channels", type=int, default=1)
    args = parser.parse_args()

    count = int(round(args.seconds * args.rate))
    t = np.arange(count) / args.rate
    samples = np.round(args.amplitude * 32767 * np.sin(2 * np.pi * args.frequency * t))
    with wave.open(args.output, "wb") as out:
        out.setnchannels(args.channels)
        out.setsampwidth(2)
        out.setframerate(args.rate)
        frames = np.repeat(samples.astype("<i2"), args.channels)
        out.writeframes(frames.tobytes())


if __name__ == "__main__":
    main()
