#!/usr/bin/python3
"""Draws the pictures of the record list and the match screens from fixed parameters, in the lobby's palette
(make_assets.py's helpers): the list's backdrop, its row separator (a nine-slice line), the replay and close
buttons, and the match screens' panel, tab and close pictures. No text is drawn into a picture: the screens
write their captions as labels.

    make_record_assets.py [--out DIR]   write the pictures under DIR (default: the assets folder)
    make_record_assets.py --check       draw them in a temporary folder and compare the decoded pixels with
                                        the committed pictures; status 1 names every picture that differs
Needs Pillow (Debian: python3-pil).
"""
import os
import sys

from PIL import Image, ImageDraw

sys.dont_write_bytecode = True  # no cache folder in the assets
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import asset_files  # noqa: E402  (writing, checking and the command line)
import make_assets  # noqa: E402  (the lobby's palette and box drawing)

GOLD = make_assets.GOLD
GOLD_DARK = make_assets.GOLD_DARK
IVORY = make_assets.IVORY
RED = make_assets.RED
PAPER = (252, 246, 230)
INK_RED = (144, 4, 4)


def list_back():
    """The record list's panel (nine-slice): paper with a double gold frame."""
    image = make_assets.rounded_box((120, 120), 24, PAPER + (255,), GOLD_DARK + (255,), 5, shine=False)
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([10, 10, 109, 109], radius=16, outline=GOLD + (255,), width=2)
    return image


def separator():
    """A row separator, stretched to 1100 x 3: a red line fading out at both ends."""
    width, height = 60, 6
    image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    for x in range(width):
        edge = min(x, width - 1 - x)
        alpha = min(255, 40 + edge * 24)
        for y in range(1, height - 1):
            image.putpixel((x, y), INK_RED + (alpha,))
    return image


def replay_button():
    """The replay button: a gold rounded box with a white play triangle in a red disc."""
    image = make_assets.rounded_box((150, 72), 18, (196, 130, 40, 255), GOLD_DARK + (255,), 3)
    draw = ImageDraw.Draw(image)
    draw.ellipse([48, 9, 102, 63], fill=RED + (255,), outline=IVORY + (255,), width=3)
    draw.polygon([(67, 22), (67, 50), (90, 36)], fill=IVORY + (255,))
    return image


def close_button():
    """The close button: a red disc with an ivory cross."""
    image = Image.new("RGBA", (72, 72), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([2, 2, 69, 69], fill=GOLD_DARK + (255,))
    draw.ellipse([6, 6, 65, 65], fill=RED + (255,))
    draw.line([(23, 23), (49, 49)], fill=IVORY + (255,), width=7)
    draw.line([(49, 23), (23, 49)], fill=IVORY + (255,), width=7)
    return image


def match_tab(selected):
    """A tab of the match screen (nine-slice)."""
    fill = (196, 130, 40) if selected else (120, 84, 40)
    return make_assets.rounded_box((96, 56), 16, fill + (255,), GOLD_DARK + (255,), 3)


def match_card():
    """A match entry's card (nine-slice): ivory with a gold top band."""
    image = make_assets.rounded_box((96, 96), 16, IVORY + (255,), GOLD_DARK + (255,), 3, shine=False)
    draw = ImageDraw.Draw(image)
    draw.rectangle([3, 14, 92, 26], fill=GOLD + (255,))
    return image


def pictures():
    """Every picture, by its path under the assets folder."""
    return {
        "ScenceZhanji/Zhanji_Back.png": list_back(),
        "ScenceZhanji/Zhanji_Xian.png": separator(),
        "ScenceZhanji/Zhanji_HuiFang.png": replay_button(),
        "ScenceZhanji/Zhanji_TuiChu.png": close_button(),
        "Match/Match_Tab_N.png": match_tab(False),
        "Match/Match_Tab_S.png": match_tab(True),
        "Match/Match_Card.png": match_card(),
    }


def write_all(out_dir):
    """Writes every picture under out_dir; returns their paths."""
    return asset_files.save_all(out_dir, pictures(), asset_files.save_picture)


def check(assets_dir):
    return asset_files.check("make_record_assets", assets_dir, write_all, "pictures")


if __name__ == "__main__":
    sys.exit(asset_files.main(__doc__.splitlines()[0], write_all, check))
