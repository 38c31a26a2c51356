"""Makes the screensaver file's icon (a clock face at the icon sizes Windows
asks for) and its preview picture (the scene's preview rendering, reduced to
the 152 x 112 of the small monitor in the screensaver dialog, as a baseline
JPEG)."""

import argparse
import math
import os

from PIL import Image, ImageDraw

PREVIEW_SIZE = (152, 112)


def clock_face(size):
    scale = 4
    n = size * scale
    image = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    c = n / 2
    r = n / 2 - scale
    draw.ellipse((c - r, c - r, c + r, c + r), fill=(150, 110, 40, 255))
    r2 = r * 0.86
    draw.ellipse((c - r2, c - r2, c + r2, c + r2), fill=(245, 238, 220, 255))
    for i in range(12):
        a = i * math.pi / 6
        inner = r2 * (0.72 if i % 3 == 0 else 0.82)
        draw.line((c + inner * math.sin(a), c - inner * math.cos(a),
                   c + r2 * 0.94 * math.sin(a), c - r2 * 0.94 * math.cos(a)),
                  fill=(40, 30, 20, 255), width=max(scale, int(n / 40)))

    def hand(angle, length, width, colour):
        draw.line((c, c, c + length * math.sin(angle), c - length * math.cos(angle)),
                  fill=colour, width=width)

    hand(math.radians(305), r2 * 0.5, max(scale, int(n / 18)), (30, 25, 20, 255))
    hand(math.radians(60), r2 * 0.78, max(scale, int(n / 28)), (30, 25, 20, 255))
    hand(math.radians(160), r2 * 0.85, max(2, int(n / 60)), (170, 30, 20, 255))
    d = n / 16
    draw.ellipse((c - d, c - d, c + d, c + d), fill=(150, 110, 40, 255))
    return image.resize((size, size), Image.LANCZOS)


def make_icon(path):
    sizes = [16, 24, 32, 48, 64, 256]
    big = clock_face(256)
    big.save(path, format="ICO", sizes=[(s, s) for s in sizes],
             append_images=[clock_face(s) for s in sizes[:-1]])


def make_preview(path, scene_preview):
    if scene_preview and os.path.exists(scene_preview):
        source = Image.open(scene_preview).convert("RGB")
        # Cut the scene picture to the preview's aspect ratio, then reduce.
        w, h = source.size
        want = PREVIEW_SIZE[0] / PREVIEW_SIZE[1]
        if w / h > want:
            cw = int(h * want)
            source = source.crop(((w - cw) // 2, 0, (w - cw) // 2 + cw, h))
        else:
            ch = int(w / want)
            source = source.crop((0, (h - ch) // 2, w, (h - ch) // 2 + ch))
        picture = source.resize(PREVIEW_SIZE, Image.LANCZOS)
    else:
        picture = Image.new("RGB", PREVIEW_SIZE, (20, 24, 32))
        face = clock_face(100).convert("RGBA")
        picture.paste(face, ((PREVIEW_SIZE[0] - 100) // 2, (PREVIEW_SIZE[1] - 100) // 2), face)
    picture.save(path, format="JPEG", quality=90, progressive=False, optimize=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--icon", required=True)
    parser.add_argument("--preview", required=True)
    parser.add_argument("--scene-preview", default="")
    args = parser.parse_args()
    make_icon(args.icon)
    make_preview(args.preview, args.scene_preview)


if __name__ == "__main__":
    main()
