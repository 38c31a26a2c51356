#!/usr/bin/env python3
"""Writes a mono 16-bit PCM WAV file holding a sine tone."""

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
    args = parser.parse_args()

    count = int(round(args.seconds * args.rate))
    t = np.arange(count) / args.rate
    samples = np.round(args.amplitude * 32767 * np.sin(2 * np.pi * args.frequency * t))
    with wave.open(args.output, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(args.rate)
        out.writeframes(samples.astype("<i2").tobytes())


if __name__ == "__main__":
    main()
