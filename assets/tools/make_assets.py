#!/usr/bin/python3
"""Draws every picture of the client from fixed parameters, so that the committed images can be made again
at any time: the missing-image picture (make_error_png.py's), backgrounds, the logo, nine-slice buttons,
panels, the check box, lobby icons, the join keypad's keys and digit slots, the volume slider and bars, the default head picture, the coin effect and the three pictures of
the layout previewer. The logo's glyph is
drawn with the CJK font that fontconfig finds for Simplified Chinese (fc-match ':lang=zh-cn').

    make_assets.py [--out DIR]       write the pictures under DIR (default: the assets folder)
    make_assets.py --check           draw them in a temporary folder and compare the decoded pixels with
                                     the committed pictures; status 1 names every picture that differs
Needs Pillow (Debian: python3-pil).
"""
import math
import os
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFont

sys.dont_write_bytecode = True  # no cache folder in the assets
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import asset_files  # noqa: E402  (writing, checking and the command line, shared by the picture scripts)
import make_error_png  # noqa: E402  (the missing-image picture, drawn by its own standard-library script)

# Palette of the lobby: a deep green table felt, warm gold accents, ivory text.
FELT_DARK = (14, 58, 44)
FELT_LIGHT = (32, 112, 80)
GOLD = (232, 184, 72)
GOLD_DARK = (150, 104, 30)
IVORY = (250, 244, 226)
INK = (40, 30, 24)
RED = (196, 48, 40)
WECHAT_GREEN = (46, 170, 80)


def cjk_font_path():
    result = subprocess.run(["fc-match", "--format=%{file}", ":lang=zh-cn"], capture_output=True, text=True,
                            check=True)
    path = result.stdout.strip()
    if not path or not os.path.exists(path):
        raise SystemExit("make_assets: fc-match found no CJK font for zh-cn")
    return path


def vertical_gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGBA", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / max(1, height - 1)
        colour = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        draw.line([(0, y), (width, y)], fill=colour)
    return image


def background(top, bottom, rings):
    """A 640 x 360 backdrop (layouts scale it by 2): a gradient with faint concentric rings, like the
    pattern pressed into a table's cloth."""
    image = vertical_gradient((640, 360), top, bottom)
    overlay = Image.new("RGBA", image.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(overlay)
    cx, cy = 320, 200
    for i in range(rings):
        r = 40 + i * 36
        draw.ellipse([cx - r, cy - r * 0.6, cx + r, cy + r * 0.6], outline=(255, 255, 255, 18), width=3)
    return Image.alpha_composite(image, overlay)


def rounded_box(size, radius, fill, border, border_width, shine=True):
    image = Image.new("RGBA", size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    w, h = size
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=radius, fill=border)
    draw.rounded_rectangle([border_width, border_width, w - 1 - border_width, h - 1 - border_width],
                           radius=max(1, radius - border_width), fill=fill)
    if shine:
        # A lighter upper half gives the button its relief.
        light = tuple(min(255, c + 36) for c in fill[:3]) + (255,)
        draw.rounded_rectangle([border_width + 2, border_width + 2, w - 3 - border_width, h // 2],
                               radius=max(1, radius - border_width - 2), fill=light)
    return image


def button(fill, border):
    return rounded_box((96, 48), 14, fill + (255,), border + (255,), 3)


def panel():
    return rounded_box((96, 96), 20, (252, 246, 230, 255), GOLD_DARK + (255,), 4, shine=False)


def check_box(checked):
    image = rounded_box((48, 48), 10, IVORY + (255,), GOLD_DARK + (255,), 3, shine=False)
    if checked:
        draw = ImageDraw.Draw(image)
        draw.line([(11, 25), (20, 35), (38, 13)], fill=RED + (255,), width=6, joint="curve")
    return image


def logo(font_path):
    size = 320
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([0, 0, size - 1, size - 1], fill=GOLD_DARK + (255,))
    draw.ellipse([10, 10, size - 11, size - 11], fill=GOLD + (255,))
    draw.ellipse([28, 28, size - 29, size - 29], fill=RED + (255,))
    font = ImageFont.truetype(font_path, 190)
    draw.text((size / 2, size / 2 + 4), "麻", font=font, fill=IVORY + (255,), anchor="mm")
    return image


def speech_bubble_button():
    """The WeChat logon button: a plain speech bubble on green, nothing of any vendor's mark."""
    image = rounded_box((300, 88), 24, WECHAT_GREEN + (255,), (24, 110, 50, 255), 3)
    draw = ImageDraw.Draw(image)
    draw.ellipse([26, 18, 86, 62], fill=IVORY + (255,))
    draw.polygon([(38, 54), (32, 72), (54, 58)], fill=IVORY + (255,))
    return image


def head():
    size = 132
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([0, 0, size - 1, size - 1], radius=16, fill=(120, 150, 170, 255))
    draw.ellipse([40, 22, 92, 74], fill=IVORY + (255,))
    draw.pieslice([18, 78, 114, 174], 180, 360, fill=IVORY + (255,))
    draw.rounded_rectangle([0, 0, size - 1, size - 1], radius=16, outline=GOLD_DARK + (255,), width=4)
    return image


def coin():
    size = 64
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([0, 0, size - 1, size - 1], fill=GOLD_DARK + (255,))
    draw.ellipse([4, 4, size - 5, size - 5], fill=GOLD + (255,))
    draw.rectangle([24, 24, 39, 39], outline=GOLD_DARK + (255,), width=4)
    return image


def icon(kind):
    """A 96 x 96 lobby icon: a gold disc with a plain ink symbol."""
    size = 96
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([0, 0, size - 1, size - 1], fill=GOLD_DARK + (255,))
    draw.ellipse([5, 5, size - 6, size - 6], fill=GOLD + (255,))
    ink = INK + (255,)
    c = size / 2
    if kind == "create":  # a plus
        draw.rectangle([c - 6, 24, c + 6, size - 24], fill=ink)
        draw.rectangle([24, c - 6, size - 24, c + 6], fill=ink)
    elif kind == "join":  # an arrow into a door
        draw.rectangle([52, 24, 70, 72], outline=ink, width=5)
        draw.polygon([(22, 40), (42, 40), (42, 30), (58, 48), (42, 66), (42, 56), (22, 56)], fill=ink)
    elif kind == "records":  # a list
        for i in range(3):
            y = 30 + i * 16
            draw.ellipse([26, y, 34, y + 8], fill=ink)
            draw.rectangle([40, y + 1, 70, y + 7], fill=ink)
    elif kind == "settings":  # a gear
        for i in range(8):
            a = i * math.pi / 4
            x, y = c + 26 * math.cos(a), c + 26 * math.sin(a)
            draw.ellipse([x - 7, y - 7, x + 7, y + 7], fill=ink)
        draw.ellipse([c - 22, c - 22, c + 22, c + 22], fill=ink)
        draw.ellipse([c - 9, c - 9, c + 9, c + 9], fill=GOLD + (255,))
    elif kind == "messages":  # an envelope
        draw.rectangle([22, 30, 74, 66], outline=ink, width=5)
        draw.line([(22, 30), (48, 52), (74, 30)], fill=ink, width=5)
    elif kind == "buy":  # a room card
        draw.rounded_rectangle([30, 22, 66, 74], radius=6, outline=ink, width=5)
        draw.rectangle([40, 36, 56, 44], fill=ink)
    elif kind == "share":  # three linked dots
        for x, y in ((30, 48), (64, 28), (64, 68)):
            draw.ellipse([x - 9, y - 9, x + 9, y + 9], fill=ink)
        draw.line([(30, 48), (64, 28)], fill=ink, width=5)
        draw.line([(30, 48), (64, 68)], fill=ink, width=5)
    elif kind == "rules":  # an open book
        draw.polygon([(20, 30), (46, 36), (46, 72), (20, 66)], outline=ink, width=5)
        draw.polygon([(76, 30), (50, 36), (50, 72), (76, 66)], outline=ink, width=5)
    elif kind == "news":  # a loudspeaker
        draw.polygon([(24, 40), (40, 40), (62, 24), (62, 72), (40, 56), (24, 56)], fill=ink)
        draw.arc([56, 30, 80, 66], 300, 60, fill=ink, width=5)
    elif kind == "exit":  # a power sign
        draw.arc([24, 26, 72, 74], 300, 240, fill=ink, width=6)
        draw.rectangle([c - 3, 18, c + 3, 50], fill=ink)
    else:
        raise ValueError(kind)
    return image


def card_icon():
    image = Image.new("RGBA", (40, 48), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([2, 2, 37, 45], radius=6, fill=IVORY + (255,), outline=RED + (255,), width=4)
    draw.rectangle([12, 16, 27, 30], fill=RED + (255,))
    return image


def bar():
    return rounded_box((64, 40), 18, (0, 0, 0, 150), (0, 0, 0, 150), 1, shine=False)


def key(pressed):
    """A keypad key of the join panel: an ivory tile, darker while pressed."""
    fill = (220, 206, 170) if pressed else IVORY
    return rounded_box((112, 72), 14, fill + (255,), GOLD_DARK + (255,), 3)


def digit_box():
    """One digit's slot of the room number: a dark inset with a gold rim."""
    return rounded_box((64, 72), 10, (30, 40, 34, 255), GOLD + (255,), 3, shine=False)


def slider_handle():
    image = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([0, 0, 47, 47], fill=GOLD_DARK + (255,))
    draw.ellipse([5, 5, 42, 42], fill=GOLD + (255,))
    draw.ellipse([17, 17, 30, 30], fill=IVORY + (255,))
    return image


def progress(filled):
    """The volume bar: an empty groove, or its gold filling drawn over it."""
    if filled:
        return rounded_box((400, 24), 11, GOLD + (255,), GOLD_DARK + (255,), 2)
    return rounded_box((400, 24), 11, (60, 52, 44, 255), (30, 24, 20, 255), 2, shine=False)


def previewer_button(filled):
    image = Image.new("RGBA", (120, 56), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([0, 0, 119, 55], radius=12, fill=(60, 140, 220, 255) if filled else (40, 60, 90, 255),
                           outline=(255, 255, 255, 255), width=3)
    return image


def point():
    """The previewer's reference overlay: a full-screen grid of 80-unit cells with a centre cross."""
    image = Image.new("RGBA", (1280, 720), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for x in range(0, 1281, 80):
        draw.line([(x, 0), (x, 719)], fill=(255, 0, 0, 255), width=1)
    for y in range(0, 721, 80):
        draw.line([(0, y), (1279, y)], fill=(255, 0, 0, 255), width=1)
    draw.line([(620, 360), (660, 360)], fill=(255, 255, 0, 255), width=3)
    draw.line([(640, 340), (640, 380)], fill=(255, 255, 0, 255), width=3)
    return image


def error_picture():
    size = make_error_png.SIZE
    image = Image.new("RGBA", (size, size))
    image.putdata([make_error_png.pixel(x, y) for y in range(size) for x in range(size)])
    return image


def pictures(font_path):
    """Every picture, by its path under the assets folder."""
    result = {
        "public/Error.png": error_picture(),
        "public/SplashBack.png": background((10, 40, 32), (36, 120, 84), 8),
        "public/LogonBack.png": background((20, 52, 70), (40, 110, 120), 7),
        "public/HomeBack.png": background(FELT_DARK, FELT_LIGHT, 9),
        "public/Logo.png": logo(font_path),
        "public/Button_N.png": button((196, 130, 40), GOLD_DARK),
        "public/Button_P.png": button((150, 96, 24), GOLD_DARK),
        "public/Button_D.png": button((130, 130, 130), (90, 90, 90)),
        "public/Panel.png": panel(),
        "public/Bar.png": bar(),
        "public/CheckBox_N.png": check_box(False),
        "public/CheckBox_S.png": check_box(True),
        "public/WeiXinButton.png": speech_bubble_button(),
        "public/CardIcon.png": card_icon(),
        "dialog/Key_N.png": key(False),
        "dialog/Key_P.png": key(True),
        "dialog/DigitBox.png": digit_box(),
        "dialog/SliderHandle.png": slider_handle(),
        "dialog/ProgressBack.png": progress(False),
        "dialog/ProgressBar.png": progress(True),
        "Head/Head0.png": head(),
        "effect/coin.png": coin(),
        "progress_y.png": previewer_button(True),
        "progress_n.png": previewer_button(False),
        "Point.png": point(),
    }
    for kind, name in (("create", "ChuangJian"), ("join", "JiaRu"), ("records", "ZhanJi"), ("settings", "SheZhi"),
                       ("messages", "XiaoXi"), ("buy", "ChongZhi"), ("share", "FengXiang"),
                       ("rules", "WanFaGuiZhe"), ("exit", "HomeExit"), ("news", "GongGao")):
        result["home/Icon_%s.png" % name] = icon(kind)
    return result


def write_all(out_dir):
    """Writes every picture under out_dir; returns their paths."""
    return asset_files.save_all(out_dir, pictures(cjk_font_path()), asset_files.save_picture)


def check(assets_dir):
    return asset_files.check("make_assets", assets_dir, write_all, "pictures")


if __name__ == "__main__":
    sys.exit(asset_files.main(__doc__.splitlines()[0], write_all, check))
