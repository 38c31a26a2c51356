#!/usr/bin/env python3
"""Builds the renderer's bitmap fonts in the "fnt0" format.

One file holds a 32-byte header, the glyph records, the kerning pairs and
the glyph image as an uncompressed 32-bit TGA (white, coverage in alpha,
origin at the top left). Glyph codes are single bytes of a Windows code
page; kerning characters are UTF-16 units.

Fonts made:
  NEWFONT.FNT   Latin (Windows-1252): the application text
  RUSFONT.FNT   Cyrillic (Windows-1251): the application text in Russian
  SMALLFONT.FNT Latin, small: the debug overlay

Every character of the language table must have a glyph in the font of its
language; the tool stops with an error otherwise. The output depends only
on the inputs (no time stamps, stable order).
"""

import argparse
import math
import os
import struct
import sys
import xml.etree.ElementTree as ET

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
PAD = 0xCC
CELL_GAP = 2  # empty texels between cells, so that filtering does not bleed

# Punctuation the texts use beside the letters: „ “ ” « » (the same bytes
# in both code pages).
PUNCTUATION = [0x84, 0x93, 0x94, 0xAB, 0xBB]

FONTS = [
    # file name, TrueType file, pixel size, image size, code page, extra codes, languages
    ("NEWFONT.FNT", "DejaVuSans.ttf", 36, 512, "cp1252", PUNCTUATION, ("en", "de", "fr")),
    ("RUSFONT.FNT", "DejaVuSans.ttf", 36, 512, "cp1251", PUNCTUATION + [0xA8, 0xB8], ("ru",)),
    ("SMALLFONT.FNT", "DejaVuSans.ttf", 12, 256, "cp1252", PUNCTUATION, ()),
]

KERN_MIN, KERN_MAX = -5, 3


def glyph_codes(extra):
    return sorted(set(list(range(0x20, 0x7F)) + list(range(0xC0, 0x100)) + list(extra)))


def make_tga(width, height, alpha_rows):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    pixels = bytearray()
    for row in alpha_rows:
        for a in row:
            pixels += bytes((255, 255, 255, a))
    return header + bytes(pixels)


def build_font(ttf_path, size, image_size, codepage, extra):
    font = ImageFont.truetype(ttf_path, size, layout_engine=ImageFont.Layout.RAQM)
    ascent, descent = font.getmetrics()
    line_height = ascent + descent
    codes = glyph_codes(extra)
    chars = [bytes([c]).decode(codepage) for c in codes]

    image = Image.new("L", (image_size, image_size), 0)
    draw = ImageDraw.Draw(image)
    glyphs = []
    pen_x, pen_y = CELL_GAP, CELL_GAP
    for code, ch in zip(codes, chars):
        advance = int(round(font.getlength(ch)))
        left, _, right, _ = font.getbbox(ch, anchor="la")
        cell_left = min(0, int(math.floor(left)))
        cell_right = max(advance, int(math.ceil(right)))
        width = cell_right - cell_left
        if pen_x + width + CELL_GAP > image_size:
            pen_x = CELL_GAP
            pen_y += line_height + CELL_GAP
        if pen_y + line_height + CELL_GAP > image_size:
            raise SystemExit("make_fonts: %d glyphs of size %d do not fit a %d image"
                             % (len(codes), size, image_size))
        draw.text((pen_x - cell_left, pen_y), ch, font=font, fill=255, anchor="la")
        glyphs.append((code, cell_left, 0, pen_x, pen_y, width, line_height, advance))
        pen_x += width + CELL_GAP

    kerning = []
    lengths = {ch: font.getlength(ch) for ch in chars}
    for a in chars:
        for b in chars:
            if a == " " or b == " ":
                continue
            raw = font.getlength(a + b) - lengths[a] - lengths[b]
            amount = int(round(raw))
            # Pairs under a pixel are hinting noise, not kerning.
            if abs(raw) >= 1.0 and amount != 0:
                kerning.append((ord(a), ord(b), max(KERN_MIN, min(KERN_MAX, amount))))
    kerning.sort()

    rows = [image.crop((0, y, image_size, y + 1)).tobytes() for y in range(image_size)]
    tga = make_tga(image_size, image_size, rows)

    out = bytearray()
    out += b"fnt0" + b"0" + bytes([PAD] * 3)
    out += struct.pack("<IIIIII", line_height, image_size, image_size, len(tga), len(glyphs), len(kerning))
    for code, xo, yo, x, y, w, h, adv in glyphs:
        out += bytes([code, PAD, PAD, PAD]) + struct.pack("<iiiiiii", xo, yo, x, y, w, h, adv)
    for first, second, amount in kerning:
        out += struct.pack("<HHi", first, second, amount)
    out += tga
    return bytes(out), set(chars)


def language_texts(table):
    """Every text of the language table, by language tag."""
    texts = {}
    for element in ET.parse(table).getroot().iter():
        lang = element.get("Lang")
        text = element.get("Text")
        if lang and text:
            texts.setdefault(lang, []).append(text)
        if element.tag == "Language" and element.get("Name") and element.get("Tag"):
            texts.setdefault(element.get("Tag"), []).append(element.get("Name"))
    return texts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--languages", help="the language table whose texts the fonts must cover")
    parser.add_argument("--font-dir", default=FONT_DIR)
    args = parser.parse_args()

    texts = language_texts(args.languages) if args.languages else {}
    os.makedirs(args.out, exist_ok=True)
    for name, ttf, size, image_size, codepage, extra, languages in FONTS:
        data, covered = build_font(os.path.join(args.font_dir, ttf), size, image_size, codepage, extra)
        for lang in languages:
            missing = sorted(set(c for t in texts.get(lang, []) for c in t if c >= " ") - covered)
            if missing:
                raise SystemExit("make_fonts: %s lacks %s for language %s"
                                 % (name, "".join(missing), lang))
        path = os.path.join(args.out, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
