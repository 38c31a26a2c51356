#!/usr/bin/env python3
"""Builds the renderer's sounds and its built-in music as Ogg Vorbis files.

    make_sounds.py --out DIR [--oggenc PATH]

Writes into DIR:
  MRV2-ambient2.ogg     a soft garden ambience by a brook (stereo, 24 s loop)
  MRV2-clockticks2.ogg  the tick-tock of a mechanical movement (mono, 2 s loop,
                        one beat per second; mono because it plays as a
                        positional sound)
  MRV2-2009-05-26.ogg   a calm music-box waltz in D major (stereo, about 86 s)

Every file loops without a seam: noise is shaped in the frequency domain
(which makes it periodic), events near the end wrap around to the start,
and the reverb is a circular convolution over the loop length. The output
is the same on every run (fixed seeds, fixed Ogg serial numbers).
"""
import argparse
import functools
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100


# ---- helpers ---------------------------------------------------------------

def add_wrapped(buffer, start, signal):
    """Adds signal into buffer at start; what runs past the end continues at
    the beginning, so the buffer stays a seamless loop."""
    n = len(buffer)
    start %= n
    pos = 0
    while pos < len(signal):
        take = min(len(signal) - pos, n - start)
        buffer[start:start + take] += signal[pos:pos + take]
        pos += take
        start = 0


def periodic_noise(rng, length, low, high, tilt=0.0):
    """Noise of exactly `length` samples whose spectrum is confined to
    [low, high] Hz with a 1/f**tilt slope; periodic over the length."""
    freqs = np.fft.rfftfreq(length, 1.0 / RATE)
    spectrum = rng.normal(size=len(freqs)) + 1j * rng.normal(size=len(freqs))
    band = (freqs >= low) & (freqs <= high)
    shape = np.zeros(len(freqs))
    shape[band] = 1.0 / np.maximum(freqs[band], 1.0) ** tilt
    # Soft band edges.
    edge = np.clip((freqs - low) / (0.3 * low + 1.0), 0, 1) * np.clip((high - freqs) / (0.2 * high), 0, 1)
    signal = np.fft.irfft(spectrum * shape * edge, length)
    return signal / (np.max(np.abs(signal)) + 1e-12)


def periodic_envelope(rng, length, cycles, depth):
    """A slow wobble 1 - depth .. 1 built from sines with whole cycles per
    loop, so it meets itself at the seam."""
    t = np.arange(length) / length
    env = np.zeros(length)
    for c in cycles:
        env += np.sin(2 * np.pi * (c * t + rng.random()))
    env = (env - env.min()) / (env.max() - env.min() + 1e-12)
    return 1.0 - depth + depth * env


def resonator(signal, freq, decay):
    """A damped two-pole resonance driven by signal (decay in seconds)."""
    r = np.exp(-1.0 / (decay * RATE))
    w = 2 * np.pi * freq / RATE
    a1, a2 = 2 * r * np.cos(w), -r * r
    out = np.zeros(len(signal))
    y1 = y2 = 0.0
    for i, x in enumerate(signal):
        y = x + a1 * y1 + a2 * y2
        out[i] = y
        y2, y1 = y1, y
    return out * (1 - r)


def circular_reverb(rng, channel, seconds, level, brightness):
    """Circular convolution with a decaying noise tail: a gentle room that
    keeps the loop seamless."""
    n = len(channel)
    length = int(seconds * RATE)
    t = np.arange(length) / RATE
    tail = rng.normal(size=length) * np.exp(-t * 6.9 / seconds)
    # Darker as it decays: a one-pole low-pass whose smoothing grows.
    tail = np.convolve(tail, np.ones(brightness) / brightness, mode="same")
    tail[: int(0.012 * RATE)] = 0.0  # pre-delay
    tail /= np.sqrt(np.sum(tail ** 2))
    ir = np.zeros(n)
    ir[:length] = tail
    wet = np.fft.irfft(np.fft.rfft(channel) * np.fft.rfft(ir), n)
    return channel + level * wet


def to_pcm16(channels, peak):
    data = np.stack(channels, axis=1) if len(channels) > 1 else channels[0][:, None]
    data = data / (np.max(np.abs(data)) + 1e-12) * peak
    return (np.clip(data, -1, 1) * 32767).astype("<i2")


def write_ogg(path, pcm, serial, quality, oggenc):
    with tempfile.TemporaryDirectory() as tmp:
        wav_path = os.path.join(tmp, "sound.wav")
        with wave.open(wav_path, "wb") as w:
            w.setnchannels(pcm.shape[1])
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        subprocess.run([oggenc, "-Q", "-q", str(quality), "-s", str(serial), "-o", path, wav_path], check=True)


# ---- the clock ticks --------------------------------------------------------

def clock_ticks():
    """Two beats, one second apart: "tick" then a slightly lower "tock".
    Each beat is the escapement's three small impacts (unlock, impulse,
    drop) within a few milliseconds, ringing the balance cock and the case."""
    rng = np.random.default_rng(202)
    length = 2 * RATE
    loop = np.zeros(length)
    for beat, pitch in ((0, 1.0), (1, 0.86)):
        strike = np.zeros(int(0.12 * RATE))
        for offset, gain in ((0.0, 0.55), (0.0042, 1.0), (0.0105, 0.7)):
            i = int(offset * RATE)
            burst = rng.normal(size=40) * np.exp(-np.arange(40) / 7.0)
            strike[i:i + 40] += gain * burst
        ring = (resonator(strike, 2750 * pitch, 0.006) * 1.0
                + resonator(strike, 4480 * pitch, 0.004) * 0.8
                + resonator(strike, 7150 * pitch, 0.0025) * 0.5
                + resonator(strike, 1180 * pitch, 0.010) * 0.6
                + resonator(strike, 430 * pitch, 0.018) * 0.35)
        ring += 0.08 * strike  # the bare click on top
        add_wrapped(loop, beat * RATE + RATE // 4, ring)
    return to_pcm16([loop], 0.7)


# ---- the garden ambience ----------------------------------------------------

def ambience():
    rng = np.random.default_rng(201)
    seconds = 24
    n = seconds * RATE
    left = np.zeros(n)
    right = np.zeros(n)

    # The brook: a low, moving rush and a brighter babble, each channel its
    # own so the water feels wide.
    for ch, seed in ((left, 1), (right, 2)):
        r = np.random.default_rng(seed)
        rush = periodic_noise(r, n, 120, 1400, tilt=0.9) * periodic_envelope(r, n, (3, 5, 11), 0.35)
        babble = periodic_noise(r, n, 600, 4200, tilt=0.4) * periodic_envelope(r, n, (7, 13, 29, 41), 0.7)
        ch += 0.55 * rush + 0.22 * babble

    # Water drops: short rising plinks, scattered; some sit across the seam.
    for _ in range(70):
        start = int(rng.random() * n)
        dur = 0.03 + 0.05 * rng.random()
        t = np.arange(int(dur * RATE)) / RATE
        f0 = 650 + 900 * rng.random()
        phase = 2 * np.pi * np.cumsum(f0 * (1 + 1.8 * t / dur)) / RATE
        drop = np.sin(phase) * np.exp(-t / (dur * 0.3)) * (1 - np.exp(-t * 2000))
        gain = 0.05 + 0.08 * rng.random()
        pan = rng.random()
        add_wrapped(left, start, drop * gain * (1 - pan))
        add_wrapped(right, start, drop * gain * pan)

    # Leaves in a light breeze.
    breeze = periodic_noise(rng, n, 1500, 9000, tilt=0.2) * periodic_envelope(rng, n, (1, 2, 3), 0.9) ** 2
    left += 0.07 * breeze
    right += 0.07 * np.roll(breeze, RATE // 3)

    # A few distant birds: little groups of falling whistles.
    for group in range(5):
        start = int((group + rng.random() * 0.6) * n / 5)
        pan = 0.2 + 0.6 * rng.random()
        base = 3200 + 1600 * rng.random()
        for k in range(2 + int(rng.random() * 3)):
            dur = 0.07 + 0.06 * rng.random()
            t = np.arange(int(dur * RATE)) / RATE
            freq = base * (1.15 - 0.3 * t / dur) + 350 * np.sin(2 * np.pi * 28 * t)
            chirp = np.sin(2 * np.pi * np.cumsum(freq) / RATE) * np.sin(np.pi * t / dur) ** 2
            gain = 0.035 + 0.02 * rng.random()
            at = start + int(k * 0.16 * RATE)
            add_wrapped(left, at, chirp * gain * (1 - pan))
            add_wrapped(right, at, chirp * gain * pan)

    left = circular_reverb(rng, left, 0.9, 0.25, 9)
    right = circular_reverb(rng, right, 0.9, 0.25, 9)
    return to_pcm16([left, right], 0.5)


# ---- the music box ----------------------------------------------------------

# D major, 3/4. Each bar: chord root (MIDI), chord tones, melody as
# (beat, note, beats).
A_SECTION = [
    (50, (62, 66, 69), [(0, 78, 1.5), (1.5, 76, 0.5), (2, 74, 1)]),
    (57, (61, 64, 69), [(0, 73, 2), (2, 76, 1)]),
    (59, (62, 66, 71), [(0, 74, 1), (1, 73, 1), (2, 71, 1)]),
    (54, (61, 66, 69), [(0, 69, 2), (2, 73, 1)]),
    (55, (62, 67, 71), [(0, 71, 1), (1, 74, 1), (2, 79, 1)]),
    (50, (62, 66, 69), [(0, 78, 2), (2, 81, 1)]),
    (55, (62, 67, 71), [(0, 79, 1), (1, 78, 1), (2, 76, 1)]),
    (57, (61, 64, 69), [(0, 76, 3)]),
    (50, (62, 66, 69), [(0, 81, 1.5), (1.5, 78, 0.5), (2, 74, 1)]),
    (57, (61, 64, 69), [(0, 76, 1), (1, 73, 1), (2, 69, 1)]),
    (59, (62, 66, 71), [(0, 71, 1), (1, 74, 1), (2, 78, 1)]),
    (54, (61, 66, 69), [(0, 73, 2), (2, 69, 1)]),
    (55, (62, 67, 71), [(0, 71, 1.5), (1.5, 74, 0.5), (2, 79, 1)]),
    (50, (62, 66, 69), [(0, 81, 1), (1, 78, 1), (2, 74, 1)]),
    (52, (64, 67, 71), [(0, 79, 1), (1, 76, 1), (2, 73, 1)]),
    (50, (62, 66, 69), [(0, 74, 3)]),
]
B_SECTION = [
    (55, (62, 67, 71), [(0, 74, 1), (1, 71, 1), (2, 67, 1)]),
    (50, (62, 66, 69), [(0, 66, 1), (1, 69, 1), (2, 74, 1)]),
    (52, (64, 67, 71), [(0, 79, 2), (2, 76, 1)]),
    (57, (61, 64, 69), [(0, 73, 2), (2, 76, 1)]),
    (55, (62, 67, 71), [(0, 71, 1), (1, 74, 1), (2, 79, 1)]),
    (50, (62, 66, 69), [(0, 78, 2), (2, 74, 1)]),
    (59, (62, 66, 71), [(0, 74, 1), (1, 73, 1), (2, 71, 1)]),
    (57, (61, 64, 69), [(0, 69, 2), (2, 73, 0.5), (2.5, 76, 0.5)]),
]


def ornamented(section):
    """The second time round the melody sings an octave higher where it
    stays in the box's range, and the long notes get a neighbour tone."""
    result = []
    for root, chord, melody in section:
        new = []
        for beat, note, beats in melody:
            up = note + 12 if note + 12 <= 93 else note
            if beats >= 2:
                new += [(beat, up, beats - 1), (beat + beats - 1, up + 2, 0.5), (beat + beats - 0.5, up, 0.5)]
            else:
                new.append((beat, up, beats))
        result.append((root, chord, new))
    return result


@functools.lru_cache(maxsize=None)
def tine_shape(note, seconds):
    """One plucked comb tooth: a fundamental with a faint octave, the
    tooth's inharmonic bending modes that die fast, and a tiny pluck."""
    freq = 440.0 * 2 ** ((note - 69) / 12)
    t = np.arange(int(seconds * RATE)) / RATE
    decay = 2.6 * (440.0 / freq) ** 0.45
    tone = np.sin(2 * np.pi * freq * t) * np.exp(-t / decay)
    tone += 0.28 * np.sin(2 * np.pi * 2.0 * freq * t + 0.3) * np.exp(-t / (decay * 0.5))
    tone += 0.16 * np.sin(2 * np.pi * 5.4 * freq * t) * np.exp(-t / 0.05)
    tone += 0.07 * np.sin(2 * np.pi * 8.9 * freq * t) * np.exp(-t / 0.02)
    tone *= 1 - np.exp(-t * 3000)  # no hard edge at the start
    return tone


def tine(note, velocity, seconds):
    return velocity * tine_shape(note, seconds)


def music_box():
    rng = np.random.default_rng(200)
    bpm = 84.0
    beat_len = 60.0 / bpm
    bars = A_SECTION + ornamented(A_SECTION) + B_SECTION
    n = int(round(len(bars) * 3 * beat_len * RATE))
    left = np.zeros(n)
    right = np.zeros(n)

    def place(beat_pos, note, velocity):
        # A music box's cylinder is never exactly even.
        start = int((beat_pos * beat_len + rng.normal(0, 0.004)) * RATE)
        sound = tine(note, velocity, 3.2)
        pan = np.clip(0.5 + (note - 68) / 40.0, 0.15, 0.85)
        add_wrapped(left, max(start, 0), sound * (1 - pan))
        add_wrapped(right, max(start, 0), sound * pan)

    for index, (root, chord, melody) in enumerate(bars):
        bar_start = index * 3
        place(bar_start, root, 0.45)
        for beat in (1, 2):
            for k, tone_note in enumerate(chord):
                # A gentle arpeggio: the chord rolls upward.
                place(bar_start + beat + 0.04 * k, tone_note, 0.16)
        for beat, note, _ in melody:
            place(bar_start + beat, note, 0.62 + 0.06 * rng.random())

    left = circular_reverb(rng, left, 2.2, 0.45, 5)
    right = circular_reverb(rng, right, 2.2, 0.45, 5)
    return to_pcm16([left, right], 0.8)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--oggenc", default="oggenc")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    jobs = [
        ("MRV2-clockticks2.ogg", clock_ticks, 202, 5),
        ("MRV2-ambient2.ogg", ambience, 201, 3),
        ("MRV2-2009-05-26.ogg", music_box, 200, 4),
    ]
    for name, build, serial, quality in jobs:
        write_ogg(os.path.join(args.out, name), build(), serial, quality, args.oggenc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
