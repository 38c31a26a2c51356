"""Draws the program icon (a clock face with two hands) into an .ico file."""
import argparse
import math

from PIL import Image, ImageDraw


def draw(size):
    scale = 4
    big = size * scale
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    pen = ImageDraw.Draw(image)
    margin = big * 0.06
    pen.ellipse([margin, margin, big - margin, big - margin], fill=(196, 150, 72, 255),
                outline=(90, 60, 20, 255), width=max(1, big // 16))
    centre = big / 2
    for angle, length, width in ((math.radians(-60), 0.26, 0.09), (math.radians(20), 0.36, 0.06)):
        x = centre + math.sin(angle) * big * length
        y = centre - math.cos(angle) * big * length
        pen.line([centre, centre, x, y], fill=(40, 28, 12, 255), width=max(1, int(big * width)))
    return image.resize((size, size), Image.LANCZOS)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    largest = draw(48)
    largest.save(args.out, format="ICO", sizes=[(16, 16), (32, 32), (48, 48)])


if __name__ == "__main__":
    main()
