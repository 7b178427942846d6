#!/usr/bin/python3
"""Draws the devserver's stand-in head pictures into devserver/heads/: 132 x 132 faces on coloured
grounds (four PNGs and one JPEG), the pictures its web-service stand-in serves at /head/<picture>/<0|132>.
Deterministic: the same files on every run. Needs Pillow (python3-pil).

Run from the source tree (or give the output folder): /usr/bin/python3 assets/tools/make_heads.py [devserver/heads]
"""
import os
import sys

from PIL import Image, ImageDraw

SIZE = 132

# name, ground colour, face colour, mouth: a smile or a straight line
HEADS = [
    ("sparrow.png", (70, 130, 180), (250, 220, 180), "smile"),
    ("bamboo.png", (60, 160, 90), (240, 205, 165), "line"),
    ("dragon.png", (190, 50, 50), (255, 230, 200), "smile"),
    ("lotus.png", (200, 120, 190), (235, 200, 160), "line"),
    ("wind.jpg", (90, 90, 110), (250, 225, 190), "smile"),
]


def draw(ground, face, mouth):
    image = Image.new("RGB", (SIZE, SIZE), ground)
    pen = ImageDraw.Draw(image)
    pen.ellipse((22, 18, 110, 114), fill=face, outline=(40, 30, 30), width=3)
    pen.ellipse((44, 50, 56, 62), fill=(30, 30, 30))
    pen.ellipse((76, 50, 88, 62), fill=(30, 30, 30))
    if mouth == "smile":
        pen.arc((46, 62, 86, 96), start=20, end=160, fill=(120, 30, 30), width=4)
    else:
        pen.line((50, 86, 82, 86), fill=(120, 30, 30), width=4)
    return image


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join("devserver", "heads")
    os.makedirs(folder, exist_ok=True)
    for name, ground, face, mouth in HEADS:
        image = draw(ground, face, mouth)
        path = os.path.join(folder, name)
        if name.endswith(".jpg"):
            image.save(path, "JPEG", quality=85)
        else:
            image.save(path, "PNG", optimize=True)
        print(path)


if __name__ == "__main__":
    main()
