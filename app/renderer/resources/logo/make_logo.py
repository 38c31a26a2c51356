#!/usr/bin/env python3
"""Draws the product logo shown on the loading screen: a brass clockwork
face with a toothed rim, a small gear, the hands and the product name, on
black (the loading screen is black and draws the logo without blending).

Usage: make_logo.py --out logo.jpg [--size 480]
The picture is drawn at four times the size and reduced, for smooth edges.
"""
import argparse
import math
import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
BRASS = (201, 160, 82)
BRASS_DARK = (120, 88, 38)
BRASS_LIGHT = (236, 206, 140)
STEEL = (196, 204, 214)
FACE = (24, 22, 20)


def gear_outline(cx, cy, root, tip, teeth, phase=0.0):
    """Points of a gear outline with trapezoid teeth."""
    points = []
    for i in range(teeth):
        a0 = phase + 2 * math.pi * i / teeth
        step = 2 * math.pi / teeth
        for frac, r in ((0.0, root), (0.18, tip), (0.5, tip), (0.68, root)):
            a = a0 + frac * step
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def font(name, size):
    path = os.path.join(FONT_DIR, name)
    try:
        return ImageFont.truetype(path, size)
    except OSError:
        return ImageFont.load_default()


def centred_text(draw, cx, y, text, face, fill, spacing=0):
    width = sum(draw.textlength(c, font=face) for c in text) + spacing * (len(text) - 1)
    x = cx - width / 2
    for c in text:
        draw.text((x, y), c, font=face, fill=fill)
        x += draw.textlength(c, font=face) + spacing


def draw_logo(size):
    k = 4
    s = size * k
    img = Image.new("RGB", (s, s), (0, 0, 0))
    d = ImageDraw.Draw(img)
    cx, cy = s / 2, s * 0.41
    r = s * 0.30

    # A small gear behind the face, upper right, and one lower left.
    d.polygon(gear_outline(cx + r * 0.95, cy - r * 0.80, r * 0.30, r * 0.37, 14, 0.1), fill=BRASS_DARK)
    d.ellipse([cx + r * 0.95 - r * 0.09, cy - r * 0.80 - r * 0.09, cx + r * 0.95 + r * 0.09, cy - r * 0.80 + r * 0.09], fill=(0, 0, 0))
    d.polygon(gear_outline(cx - r * 0.98, cy + r * 0.72, r * 0.22, r * 0.28, 11, 0.3), fill=BRASS_DARK)

    # The toothed rim and the face.
    d.polygon(gear_outline(cx, cy, r * 1.02, r * 1.10, 48), fill=BRASS)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=BRASS_LIGHT)
    d.ellipse([cx - r * 0.93, cy - r * 0.93, cx + r * 0.93, cy + r * 0.93], fill=FACE)

    # Minute and hour ticks.
    for i in range(60):
        a = 2 * math.pi * i / 60
        outer = r * 0.88
        inner = r * (0.74 if i % 5 == 0 else 0.82)
        width = int(s * (0.010 if i % 5 == 0 else 0.004))
        colour = BRASS_LIGHT if i % 5 == 0 else BRASS
        d.line([(cx + inner * math.sin(a), cy - inner * math.cos(a)),
                (cx + outer * math.sin(a), cy - outer * math.cos(a))], fill=colour, width=width)

    # A gear train seen through the face.
    d.polygon(gear_outline(cx, cy + r * 0.38, r * 0.20, r * 0.25, 16), fill=BRASS_DARK)
    d.ellipse([cx - r * 0.06, cy + r * 0.32, cx + r * 0.06, cy + r * 0.44], fill=FACE)

    # The hands at ten past ten.
    def hand(angle_deg, length, width, colour):
        a = math.radians(angle_deg)
        tip = (cx + length * math.sin(a), cy - length * math.cos(a))
        tail = (cx - length * 0.18 * math.sin(a), cy + length * 0.18 * math.cos(a))
        d.line([tail, tip], fill=colour, width=width)

    hand(305, r * 0.55, int(s * 0.018), STEEL)
    hand(60, r * 0.80, int(s * 0.011), STEEL)
    hand(200, r * 0.86, int(s * 0.004), (200, 60, 40))
    d.ellipse([cx - r * 0.07, cy - r * 0.07, cx + r * 0.07, cy + r * 0.07], fill=BRASS_LIGHT)
    d.ellipse([cx - r * 0.03, cy - r * 0.03, cx + r * 0.03, cy + r * 0.03], fill=BRASS_DARK)

    # The name.
    title = font("DejaVuSerif-Bold.ttf", int(s * 0.105))
    centred_text(d, cx, s * 0.765, "TICKWELL", title, BRASS_LIGHT, spacing=int(s * 0.012))
    sub = font("DejaVuSans.ttf", int(s * 0.040))
    centred_text(d, cx, s * 0.895, "3D SCREENSAVER", sub, BRASS, spacing=int(s * 0.010))
    d.line([(cx - s * 0.30, s * 0.885), (cx + s * 0.30, s * 0.885)], fill=BRASS_DARK, width=int(s * 0.003))

    img = img.filter(ImageFilter.GaussianBlur(k * 0.35))
    return img.resize((size, size), Image.LANCZOS)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--size", type=int, default=480)
    args = parser.parse_args()
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    draw_logo(args.size).save(args.out, "JPEG", quality=92)


if __name__ == "__main__":
    main()
