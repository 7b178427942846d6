#!/usr/bin/python3
"""Draws every picture and bitmap font of the mahjong table from fixed parameters, so that the committed files
can be made again at any time: the card faces of every byte a seat may show, in each orientation the seats
use, the card backs, the dice, the claim buttons, the table furniture, the voice-note overlays with the
frames of the recording animation (Animation/LuYinDongHua/1..7.png), the settlement and room-end panels,
the two digit fonts, and quick chat's pictures and expression sheet (chat_pictures.py). Characters are
drawn with the CJK font that fontconfig finds for Simplified Chinese
(fc-match ':lang=zh-cn').

A card face is named prefix + (colour + 1) + value + ".png" (byte 0x15 -> "25"), "00" being the back:
    GameKXMJ/0/shou_    standing faces of the local hand, upright (also the enlarged discard)
    GameKXMJ/V/ming_    laid-down faces for view V (0 bottom, 1 left, 2 top, 3 right): melds, shown hands,
                        the replay's open hands and the settlement; each turned to face its seat
    GameKXMJ/V/out_     discard and flower faces for view V, turned the same way
    GameKXMJ/2/mingmah_ small upright faces (bao card, settlement bao); "10" is the blank card
    GameKXMJ/V/shou_back.png   the standing backs of the other seats (V = 1, 2, 3)

    make_table_assets.py [--out DIR]   write the files under DIR (default: the assets folder)
    make_table_assets.py --check       draw them in a temporary folder and compare decoded pixels (and the
                                       font texts byte for byte) with the committed files; status 1 names
                                       every file that differs, is missing, or lies in a drawn folder
                                       without being drawn
    make_table_assets.py --list        print the path of every file drawn
Needs Pillow (Debian: python3-pil).
"""
import math
import os
import subprocess
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont, ImageStat

sys.dont_write_bytecode = True  # no cache folder beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import asset_files  # noqa: E402  (writing, checking and the command line)
import chat_pictures  # noqa: E402  (quick chat's pictures and expression sheet)

# Folders whose every file this script draws (a committed file it no longer draws is stale).
OWN_FOLDERS = ("GameKXMJ", "fnt", "Animation")

IVORY = (250, 244, 226)
IVORY_SHADE = (214, 204, 180)
CARD_EDGE = (120, 104, 80)
BACK = (28, 92, 168)
BACK_DARK = (16, 56, 110)
BACK_LIGHT = (70, 136, 210)
INK = (34, 34, 52)
RED = (196, 40, 36)
GREEN = (26, 128, 64)
BLUE = (32, 78, 168)
GOLD = (232, 184, 72)
GOLD_DARK = (150, 104, 30)
FELT_DARK = (12, 66, 50)
FELT_LIGHT = (30, 116, 84)
PURPLE = (120, 52, 150)

# The card bytes a seat may be given: the three suits and the honours (value 1..9), the flower range.
CARD_BYTES = [colour << 4 | value for colour in range(4) for value in range(1, 10)] + list(range(0x41, 0x59))

# Supersampling factor of the face art and of the round pictures: drawn large, reduced with a good filter.
SUPER = 4

# Face art is drawn on a canvas of this size (5:7, near every card face below), then reduced.
ART = (250, 350)


def cjk_font_path():
    result = subprocess.run(["fc-match", "--format=%{file}", ":lang=zh-cn"], capture_output=True, text=True,
                            check=True)
    path = result.stdout.strip()
    if not path or not os.path.exists(path):
        raise SystemExit("make_table_assets: fc-match found no CJK font for zh-cn")
    return path


def face_name(card):
    """The name rule of the card pictures: (colour + 1) then the value, in decimal; 0 is "00"."""
    if card <= 0:
        return "00"
    return "%d%d" % ((card >> 4) + 1, card & 0x0F)


class Fonts:
    def __init__(self, path):
        self.path = path
        self.cache = {}

    def get(self, size):
        if size not in self.cache:
            self.cache[size] = ImageFont.truetype(self.path, size)
        return self.cache[size]


def glyph(draw, fonts, centre, text, size, fill, stroke=0, stroke_fill=None):
    draw.text(centre, text, font=fonts.get(size), fill=fill, anchor="mm", stroke_width=stroke,
              stroke_fill=stroke_fill)


# ----------------------------------------------------------------------------------------------------------
# Face art: the picture on a card's face, upright, on a transparent ART canvas.

def dot(draw, cx, cy, r, colour):
    """One circle of the dots suit: a coloured ring, an ivory ring, a coloured heart with a light spot."""
    draw.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour + (255,))
    r2 = r * 0.72
    draw.ellipse([cx - r2, cy - r2, cx + r2, cy + r2], fill=IVORY + (255,))
    r3 = r * 0.48
    draw.ellipse([cx - r3, cy - r3, cx + r3, cy + r3], fill=colour + (255,))
    r4 = r * 0.16
    draw.ellipse([cx - r4, cy - r4, cx + r4, cy + r4], fill=IVORY + (255,))


# Dot positions on a 0..1 grid and their colours (B blue, G green, R red), one list per value.
DOT_LAYOUTS = {
    2: [(0.5, 0.27, "G"), (0.5, 0.73, "B")],
    3: [(0.22, 0.2, "B"), (0.5, 0.5, "R"), (0.78, 0.8, "G")],
    4: [(0.27, 0.27, "B"), (0.73, 0.27, "G"), (0.27, 0.73, "G"), (0.73, 0.73, "B")],
    5: [(0.24, 0.2, "B"), (0.76, 0.2, "G"), (0.5, 0.5, "R"), (0.24, 0.8, "G"), (0.76, 0.8, "B")],
    6: [(0.28, 0.17, "G"), (0.72, 0.17, "G"), (0.28, 0.5, "R"), (0.72, 0.5, "R"), (0.28, 0.83, "R"),
        (0.72, 0.83, "R")],
    7: [(0.18, 0.12, "G"), (0.5, 0.22, "G"), (0.82, 0.32, "G"), (0.3, 0.6, "R"), (0.7, 0.6, "R"),
        (0.3, 0.86, "R"), (0.7, 0.86, "R")],
    8: [(0.3, y, "B") for y in (0.12, 0.37, 0.63, 0.88)] + [(0.7, y, "B") for y in (0.12, 0.37, 0.63, 0.88)],
    9: [(x, y, colour) for y, colour in ((0.17, "B"), (0.5, "R"), (0.83, "G")) for x in (0.2, 0.5, 0.8)],
}
DOT_COLOURS = {"B": BLUE, "G": GREEN, "R": RED}


def art_dots(value):
    image = Image.new("RGBA", ART, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    w, h = ART
    if value == 1:
        cx, cy = w / 2, h / 2
        dot(draw, cx, cy, 104, GREEN)
        dot(draw, cx, cy, 62, RED)
        # A ring of small petals around the big circle makes the one-dot card stand apart.
        for i in range(12):
            a = i * math.pi / 6
            x, y = cx + 116 * math.cos(a), cy + 116 * math.sin(a)
            draw.ellipse([x - 8, y - 8, x + 8, y + 8], fill=BLUE + (255,))
        return image
    layout = DOT_LAYOUTS[value]
    radius = {2: 66, 3: 52, 4: 54, 5: 46, 6: 44, 7: 36, 8: 36, 9: 38}[value]
    for fx, fy, colour in layout:
        dot(draw, 8 + fx * (w - 16), 8 + fy * (h - 16), radius, DOT_COLOURS[colour])
    return image


def stick(draw, cx, cy, length, width, colour):
    """One stick of the bamboo suit: a rounded stem with three joints."""
    half_l, half_w = length / 2, width / 2
    dark = tuple(max(0, c - 50) for c in colour)
    draw.rounded_rectangle([cx - half_w, cy - half_l, cx + half_w, cy + half_l], radius=half_w,
                           fill=colour + (255,), outline=dark + (255,), width=max(2, int(width / 7)))
    for t in (-0.5, 0.0, 0.5):
        y = cy + t * length * 0.92
        draw.rectangle([cx - half_w - 2, y - width * 0.12, cx + half_w + 2, y + width * 0.12], fill=dark + (255,))
    draw.line([(cx, cy - half_l + width * 0.4), (cx, cy + half_l - width * 0.4)], fill=(255, 255, 255, 90),
              width=max(2, int(width / 6)))


# Stick centres on a 0..1 grid and their colours, one list per value.
STICK_LAYOUTS = {
    2: [(0.5, 0.27, "G"), (0.5, 0.73, "B")],
    3: [(0.5, 0.27, "G"), (0.3, 0.73, "B"), (0.7, 0.73, "B")],
    4: [(0.3, 0.27, "G"), (0.7, 0.27, "B"), (0.3, 0.73, "B"), (0.7, 0.73, "G")],
    5: [(0.2, 0.27, "G"), (0.8, 0.27, "B"), (0.5, 0.5, "R"), (0.2, 0.73, "B"), (0.8, 0.73, "G")],
    6: [(x, y, c) for y, c in ((0.27, "G"), (0.73, "B")) for x in (0.2, 0.5, 0.8)],
    7: [(0.5, 0.16, "R")] + [(x, y, c) for y, c in ((0.5, "G"), (0.84, "B")) for x in (0.2, 0.5, 0.8)],
    8: [(x, y, c) for y, c in ((0.27, "G"), (0.73, "B")) for x in (0.14, 0.38, 0.62, 0.86)],
    9: [(x, y, "R" if x == 0.5 else c) for y, c in ((0.17, "G"), (0.5, "B"), (0.83, "G")) for x in (0.2, 0.5, 0.8)],
}


def art_sticks(value):
    image = Image.new("RGBA", ART, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    w, h = ART
    if value == 1:
        # The one-stick card: one tall stick crossed by a red knot.
        stick(draw, w / 2, h / 2, 300, 70, GREEN)
        draw.ellipse([w / 2 - 34, h / 2 - 34, w / 2 + 34, h / 2 + 34], fill=RED + (255,))
        draw.ellipse([w / 2 - 14, h / 2 - 14, w / 2 + 14, h / 2 + 14], fill=GOLD + (255,))
        return image
    rows = 3 if value in (7, 9) else 2
    length = (h - 20) / rows - 14
    width = {2: 46, 3: 44, 4: 46, 5: 40, 6: 40, 7: 36, 8: 30, 9: 36}[value]
    for fx, fy, colour in STICK_LAYOUTS[value]:
        stick(draw, 10 + fx * (w - 20), 10 + fy * (h - 20), length, width, DOT_COLOURS[colour])
    return image


NUMERALS = "一二三四五六七八九"


def art_characters(fonts, value):
    image = Image.new("RGBA", ART, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    w, h = ART
    glyph(draw, fonts, (w / 2, h * 0.27), NUMERALS[value - 1], 150, INK + (255,), 2, INK + (255,))
    glyph(draw, fonts, (w / 2, h * 0.72), "萬", 170, RED + (255,), 2, RED + (255,))
    return image


def white_dragon(draw, w, h):
    """The white dragon: an empty double frame."""
    draw.rounded_rectangle([30, 40, w - 30, h - 40], radius=18, outline=BLUE + (255,), width=14)
    draw.rounded_rectangle([58, 68, w - 58, h - 68], radius=10, outline=BLUE + (255,), width=6)


def art_big_character(fonts, text, colour):
    image = Image.new("RGBA", ART, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    w, h = ART
    if text == "白":
        white_dragon(draw, w, h)
    else:
        glyph(draw, fonts, (w / 2, h / 2), text, 220, colour + (255,), 3, colour + (255,))
    return image


def blossom(draw, cx, cy, r, colour):
    """A five-petal blossom."""
    for i in range(5):
        a = -math.pi / 2 + i * 2 * math.pi / 5
        x, y = cx + r * 0.62 * math.cos(a), cy + r * 0.62 * math.sin(a)
        draw.ellipse([x - r * 0.45, y - r * 0.45, x + r * 0.45, y + r * 0.45], fill=colour + (255,))
    draw.ellipse([cx - r * 0.3, cy - r * 0.3, cx + r * 0.3, cy + r * 0.3], fill=GOLD + (255,))


# The flower range 0x41..0x54: four groups of four (five) words, each group with its colour; the small number
# in the corner is the card's place in its group.
FLOWER_GROUPS = [("春夏秋冬", GREEN), ("梅蘭竹菊", RED), ("琴棋書畫", BLUE), ("漁樵耕讀", PURPLE),
                 ("福祿壽喜", GOLD_DARK)]


def art_flower(fonts, card):
    image = Image.new("RGBA", ART, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    w, h = ART
    if card == 0x58:
        blossom(draw, w / 2, h * 0.32, 80, RED)
        glyph(draw, fonts, (w / 2, h * 0.76), "花", 130, PURPLE + (255,), 2, PURPLE + (255,))
        return image
    index = card - 0x41
    words, colour = FLOWER_GROUPS[index // 4]
    blossom(draw, w * 0.72, h * 0.2, 48, colour)
    glyph(draw, fonts, (w * 0.24, h * 0.14), str(index % 4 + 1), 64, colour + (255,), 1, colour + (255,))
    glyph(draw, fonts, (w / 2, h * 0.64), words[index % 4], 170, colour + (255,), 2, colour + (255,))
    return image


# The honours follow the names the card sounds give them: the four winds east, south, west, north at 0x31,
# 0x33, 0x37 and 0x39, the red dragon at 0x35; the bytes between (no sound of their own) carry the green and
# white dragons and two more words. The flower range ends with its own red, white and green dragons.
HONOURS = {0x31: ("東", INK), 0x33: ("南", INK), 0x37: ("西", INK), 0x39: ("北", INK), 0x35: ("中", RED),
           0x32: ("發", GREEN), 0x34: ("白", BLUE), 0x36: ("財", GOLD_DARK), 0x38: ("寶", PURPLE),
           0x55: ("中", RED), 0x56: ("白", BLUE), 0x57: ("發", GREEN)}


def face_art(fonts, card):
    colour, value = card >> 4, card & 0x0F
    if card in HONOURS:
        return art_big_character(fonts, *HONOURS[card])
    if colour == 0:
        return art_dots(value)
    if colour == 1:
        return art_characters(fonts, value)
    if colour == 2:
        return art_sticks(value)
    return art_flower(fonts, card)


# ----------------------------------------------------------------------------------------------------------
# Card tiles. A face-up tile is an ivory face of (fw, fh) on screen with a band of thickness t under it (the
# viewer looks from the bottom of the screen, so the thickness always shows below); the art is turned by
# `turn` quarter turns counter-clockwise so that it faces the seat the tile lies before.

TURNS = {0: None, 1: Image.Transpose.ROTATE_270, 2: Image.Transpose.ROTATE_180, 3: Image.Transpose.ROTATE_90}


def tile_base(size, face_height, face_colour, band_top, band_bottom, radius):
    """A tile of `size` whose top face_height pixels are the face, then a two-coloured band; drawn SUPER
    times larger for smooth corners."""
    w, h = size[0] * SUPER, size[1] * SUPER
    r = radius * SUPER
    image = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    split = face_height * SUPER
    band = h - split
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=r, fill=band_bottom + (255,))
    draw.rounded_rectangle([0, 0, w - 1, split + band * 0.45], radius=r, fill=band_top + (255,))
    draw.rounded_rectangle([0, 0, w - 1, split], radius=r, fill=CARD_EDGE + (255,))
    edge = max(1, SUPER)
    draw.rounded_rectangle([edge, edge, w - 1 - edge, split - edge], radius=max(1, r - edge),
                           fill=face_colour + (255,))
    return image.resize(size, Image.Resampling.LANCZOS)


def art_scaled(art, size, turn):
    turned = art if TURNS[turn] is None else art.transpose(TURNS[turn])
    return turned.resize(size, Image.Resampling.LANCZOS)


def face_up_tile(art_cache, card, face, band, turn, radius):
    """A face-up tile: face (w, h) on screen, band pixels of thickness; card 0 gives the face-down tile."""
    fw, fh = face
    if card <= 0:
        return face_down_tile(face, band, radius)
    tile = tile_base((fw, fh + band), fh, IVORY, IVORY_SHADE, BACK, radius)
    margin_x, margin_y = max(2, round(fw * 0.08)), max(2, round(fh * 0.08))
    inner = (fw - 2 * margin_x, fh - 2 * margin_y)
    tile.alpha_composite(art_scaled(art_cache[card], inner, turn), (margin_x, margin_y))
    return tile


def face_down_tile(face, band, radius):
    fw, fh = face
    tile = tile_base((fw, fh + band), fh, BACK, IVORY_SHADE, IVORY, radius)
    draw = ImageDraw.Draw(tile)
    inset = max(3, round(min(fw, fh) * 0.16))
    draw.rounded_rectangle([inset, inset, fw - 1 - inset, fh - 1 - inset], radius=max(1, radius - 2),
                           outline=BACK_LIGHT + (255,), width=max(1, round(min(fw, fh) * 0.04)))
    return tile


def blank_tile(face, band, radius):
    fw, fh = face
    return tile_base((fw, fh + band), fh, IVORY, IVORY_SHADE, BACK, radius)


def standing_face(art_cache, card):
    """A standing tile of the local hand: the back shows as a band over the face."""
    w, h, top = 78, 118, 12
    image = Image.new("RGBA", (w * SUPER, h * SUPER), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([0, 0, w * SUPER - 1, h * SUPER - 1], radius=10 * SUPER, fill=BACK + (255,))
    draw.rounded_rectangle([0, top * SUPER, w * SUPER - 1, h * SUPER - 1], radius=10 * SUPER,
                           fill=CARD_EDGE + (255,))
    face_colour = IVORY if card > 0 else BACK_DARK
    draw.rounded_rectangle([SUPER, top * SUPER + SUPER, w * SUPER - 1 - SUPER, h * SUPER - 1 - SUPER],
                           radius=9 * SUPER, fill=face_colour + (255,))
    tile = image.resize((w, h), Image.Resampling.LANCZOS)
    if card > 0:
        inner = (66, 94)
        tile.alpha_composite(art_scaled(art_cache[card], inner, 0), (6, top + 6))
    return tile


def standing_back(view):
    """The standing hand of another seat, seen from the local seat: view 2 shows the backs, views 1 and 3
    the tiles' upper edges (face side towards their owner)."""
    if view == 2:
        w, h = 44, 66
        image = Image.new("RGBA", (w * SUPER, h * SUPER), (0, 0, 0, 0))
        draw = ImageDraw.Draw(image)
        draw.rounded_rectangle([0, 0, w * SUPER - 1, h * SUPER - 1], radius=7 * SUPER, fill=IVORY_SHADE + (255,))
        draw.rounded_rectangle([0, 0, w * SUPER - 1, (h - 8) * SUPER], radius=7 * SUPER, fill=BACK + (255,))
        draw.rounded_rectangle([6 * SUPER, 6 * SUPER, (w - 6) * SUPER, (h - 14) * SUPER], radius=4 * SUPER,
                               outline=BACK_LIGHT + (255,), width=2 * SUPER)
        return image.resize((w, h), Image.Resampling.LANCZOS)
    # A column of these overlaps by all but the top 30 units, so the upper part is the tile's top as seen
    # from above (with a dark seam where the previous tile ends) and the lower part the side of the last.
    w, h, top_height = 30, 62, 28
    s = SUPER
    image = Image.new("RGBA", (w * s, h * s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([0, 0, w * s - 1, h * s - 1], radius=5 * s, fill=BACK_DARK + (255,))
    strip = 10 * s
    # The face side of a left seat's tiles points left (towards him), of a right seat's tiles right.
    face_x = [s, s + strip] if view == 1 else [w * s - 1 - s - strip, w * s - 1 - s]
    for y0, y1, back, face in ((s, top_height * s, BACK, IVORY), ((top_height + 2) * s, (h - 2) * s,
                                                                   BACK_DARK, IVORY_SHADE)):
        draw.rounded_rectangle([s, y0, w * s - 1 - s, y1], radius=4 * s, fill=back + (255,))
        draw.rectangle([face_x[0], y0, face_x[1], y1], fill=face + (255,))
    draw.line([(2 * s, 2 * s), (w * s - 1 - 2 * s, 2 * s)], fill=BACK_LIGHT + (255,), width=s)
    return image.resize((w, h), Image.Resampling.LANCZOS)


# Laid-down (ming_) and discard (out_) tiles per view: face size on screen and band thickness.
MING = {0: ((62, 86), 12), 1: ((64, 44), 10), 2: ((44, 62), 9), 3: ((64, 44), 10)}
OUT = {0: ((42, 58), 9), 1: ((54, 38), 8), 2: ((38, 52), 8), 3: ((54, 38), 8)}
MINGMAH = ((50, 70), 8)


def card_pictures(fonts):
    art_cache = {card: face_art(fonts, card) for card in CARD_BYTES}
    result = {}
    for card in [0] + CARD_BYTES:
        name = face_name(card)
        result["GameKXMJ/0/shou_%s.png" % name] = standing_face(art_cache, card)
        for view in range(4):
            face, band = MING[view]
            result["GameKXMJ/%d/ming_%s.png" % (view, name)] = face_up_tile(art_cache, card, face, band, view, 6)
            face, band = OUT[view]
            result["GameKXMJ/%d/out_%s.png" % (view, name)] = face_up_tile(art_cache, card, face, band, view, 5)
        face, band = MINGMAH
        result["GameKXMJ/2/mingmah_%s.png" % name] = face_up_tile(art_cache, card, face, band, 0, 6)
    result["GameKXMJ/2/mingmah_10.png"] = blank_tile(*MINGMAH, 6)
    for view in (1, 2, 3):
        result["GameKXMJ/%d/shou_back.png" % view] = standing_back(view)
    return result


# ----------------------------------------------------------------------------------------------------------
# Table furniture.

def super_canvas(size):
    image = Image.new("RGBA", (size[0] * SUPER, size[1] * SUPER), (0, 0, 0, 0))
    return image, ImageDraw.Draw(image)


def reduce(image, size):
    return image.resize(size, Image.Resampling.LANCZOS)


def table_back():
    """The 640 x 360 felt of the table (layouts show it twice as large): a radial lightening and a thin
    gold ring around the centre where the discards lie."""
    w, h = 640, 360
    image = Image.new("RGBA", (w, h))
    pixels = image.load()
    cx, cy = w / 2, h / 2
    for y in range(h):
        for x in range(w):
            d = min(1.0, math.hypot((x - cx) / (w * 0.62), (y - cy) / (h * 0.62)))
            t = 1.0 - d * d
            pixels[x, y] = tuple(round(FELT_DARK[i] + (FELT_LIGHT[i] - FELT_DARK[i]) * t) for i in range(3)) + (255,)
    overlay = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    draw = ImageDraw.Draw(overlay)
    draw.rounded_rectangle([150, 70, w - 150, h - 70], radius=40, outline=GOLD + (60,), width=2)
    draw.rounded_rectangle([156, 76, w - 156, h - 76], radius=36, outline=(255, 255, 255, 22), width=1)
    return Image.alpha_composite(image, overlay)


def tips_arrow():
    """The discard arrow, pointing right at rotation 0 (the seat turns it and bounces it along its point)."""
    image, draw = super_canvas((40, 30))
    s = SUPER
    draw.polygon([(2 * s, 9 * s), (22 * s, 9 * s), (22 * s, 2 * s), (38 * s, 15 * s), (22 * s, 28 * s),
                  (22 * s, 21 * s), (2 * s, 21 * s)], fill=(255, 214, 64, 255), outline=(150, 60, 20, 255))
    draw.line([(2 * s, 9 * s), (22 * s, 9 * s), (22 * s, 2 * s), (38 * s, 15 * s), (22 * s, 28 * s),
               (22 * s, 21 * s), (2 * s, 21 * s), (2 * s, 9 * s)], fill=(150, 60, 20, 255), width=2 * s)
    return reduce(image, (40, 30))


def time_back():
    """The turn dial in the table's centre: a dark square, lit on one edge by a TimePoint picture, with a
    darker well for the countdown's digits."""
    size = 180
    image, draw = super_canvas((size, size))
    s = SUPER
    draw.rounded_rectangle([0, 0, size * s - 1, size * s - 1], radius=28 * s, fill=(10, 30, 26, 220),
                           outline=GOLD_DARK + (255,), width=3 * s)
    draw.rounded_rectangle([46 * s, 46 * s, 134 * s, 134 * s], radius=14 * s, fill=(0, 0, 0, 160))
    return reduce(image, (size, size))


def time_point(view):
    """One lit edge of the turn dial, pointing at view 0 bottom, 1 left, 2 top, 3 right; the same size as
    the dial so that every mark sits on it at the same position."""
    size = 180
    image, draw = super_canvas((size, size))
    s = SUPER
    glow = (255, 206, 70, 255)
    bars = {0: [50, 140, 130, 160], 1: [20, 50, 40, 130], 2: [50, 20, 130, 40], 3: [140, 50, 160, 130]}
    x0, y0, x1, y1 = bars[view]
    draw.rounded_rectangle([x0 * s, y0 * s, x1 * s, y1 * s], radius=8 * s, fill=glow, outline=(255, 250, 210, 255),
                           width=2 * s)
    return reduce(image, (size, size))


PIPS = {1: [(0.5, 0.5)], 2: [(0.27, 0.27), (0.73, 0.73)], 3: [(0.25, 0.25), (0.5, 0.5), (0.75, 0.75)],
        4: [(0.27, 0.27), (0.73, 0.27), (0.27, 0.73), (0.73, 0.73)],
        5: [(0.25, 0.25), (0.75, 0.25), (0.5, 0.5), (0.25, 0.75), (0.75, 0.75)],
        6: [(0.28, y) for y in (0.22, 0.5, 0.78)] + [(0.72, y) for y in (0.22, 0.5, 0.78)]}


def die(face):
    size = 56
    image, draw = super_canvas((size, size))
    s = SUPER
    draw.rounded_rectangle([0, 0, size * s - 1, size * s - 1], radius=12 * s, fill=(200, 190, 170, 255))
    draw.rounded_rectangle([0, 0, size * s - 1, (size - 4) * s], radius=12 * s, fill=(252, 250, 244, 255))
    colour = RED if face in (1, 4) else INK
    r = (9 if face == 1 else 6) * s
    for fx, fy in PIPS[face]:
        cx, cy = fx * size * s, fy * (size - 4) * s
        draw.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour + (255,))
    return reduce(image, (size, size))


def round_badge(fonts, text, colour, look, marker=None, size=120):
    """A claim button: a disc with its character; look is "N" (normal), "P" (pressed: darker, a little
    smaller) or "D" (grey). marker 0, 1 or 2 adds a row of three small tiles with the claimed one lit."""
    image, draw = super_canvas((size, size))
    s = SUPER
    if look == "P":
        colour = tuple(round(c * 0.7) for c in colour)
    rim = GOLD_DARK if look != "D" else (96, 96, 96)
    face = colour if look != "D" else (128, 128, 128)
    inset = 3 * s if look == "P" else 0
    draw.ellipse([inset, inset, size * s - 1 - inset, size * s - 1 - inset], fill=rim + (255,))
    draw.ellipse([inset + 6 * s, inset + 6 * s, size * s - 1 - inset - 6 * s, size * s - 1 - inset - 6 * s],
                 fill=face + (255,))
    light = tuple(round(c + (255 - c) * 0.22) for c in face)
    draw.chord([inset + 12 * s, inset + 10 * s, size * s - 1 - inset - 12 * s, size * s * 0.62], 180, 360,
               fill=light + (255,))
    ink = IVORY if look != "D" else (210, 210, 210)
    y = size * s * (0.42 if marker is not None else 0.5)
    glyph_size = (52 if len(text) == 1 else 38) * s
    glyph(draw, fonts, (size * s / 2, y), text, glyph_size, ink + (255,), 2 * s, (60, 30, 20, 255))
    if marker is not None:
        for i in range(3):
            x0 = (34 + i * 18) * s
            lit = i == marker
            draw.rounded_rectangle([x0, 76 * s, x0 + 15 * s, 96 * s], radius=3 * s,
                                   fill=(GOLD if lit and look != "D" else ink) + (255,),
                                   outline=(60, 30, 20, 255), width=s)
    return reduce(image, (size, size))


# Claim buttons: file stem, character, colour, chi marker.
ACTIONS = [("Chi", "吃", (214, 112, 30), None), ("ZuoChi", "吃", (214, 112, 30), 0),
           ("ZhongChi", "吃", (214, 112, 30), 1), ("YouChi", "吃", (214, 112, 30), 2),
           ("Peng", "碰", (40, 110, 200), None), ("Gang", "杠", (128, 60, 170), None),
           ("Hu", "胡", (200, 40, 40), None), ("XiaoHu", "小胡", (210, 150, 20), None),
           ("Ting", "听", (30, 140, 80), None), ("Guo", "过", (90, 110, 130), None)]


def text_button(fonts, text, colour, look, size=(200, 76)):
    """A wide button with a caption: normal, pressed (darker) or grey."""
    image, draw = super_canvas(size)
    s = SUPER
    w, h = size[0] * s, size[1] * s
    face = colour if look == "N" else tuple(round(c * 0.7) for c in colour) if look == "P" else (128, 128, 128)
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=20 * s, fill=GOLD_DARK + (255,))
    draw.rounded_rectangle([4 * s, 4 * s, w - 1 - 4 * s, h - 1 - 4 * s], radius=16 * s, fill=face + (255,))
    light = tuple(min(255, c + 40) for c in face)
    draw.rounded_rectangle([8 * s, 8 * s, w - 1 - 8 * s, h // 2], radius=12 * s, fill=light + (255,))
    glyph(draw, fonts, (w / 2, h / 2), text, 34 * s, IVORY + (255,), 2 * s, (60, 30, 20, 255))
    return reduce(image, size)


def icon_button(kind, look, size=76):
    """Round icon buttons of the table: exit (a door arrow), talk (a microphone), close (a cross)."""
    image, draw = super_canvas((size, size))
    s = SUPER
    n = size * s
    face = (36, 72, 60) if look == "N" else (22, 46, 38)
    draw.ellipse([0, 0, n - 1, n - 1], fill=GOLD_DARK + (255,))
    draw.ellipse([4 * s, 4 * s, n - 1 - 4 * s, n - 1 - 4 * s], fill=face + (255,))
    ink = IVORY + (255,)
    c = n / 2
    if kind == "exit":
        draw.rectangle([c - 4 * s, c - 20 * s, c + 16 * s, c + 20 * s], outline=ink, width=4 * s)
        draw.polygon([(c - 24 * s, c), (c - 8 * s, c - 12 * s), (c - 8 * s, c - 5 * s), (c + 6 * s, c - 5 * s),
                      (c + 6 * s, c + 5 * s), (c - 8 * s, c + 5 * s), (c - 8 * s, c + 12 * s)], fill=ink)
    elif kind == "talk":
        draw.rounded_rectangle([c - 9 * s, c - 24 * s, c + 9 * s, c + 6 * s], radius=9 * s, fill=ink)
        draw.arc([c - 17 * s, c - 14 * s, c + 17 * s, c + 14 * s], 0, 180, fill=ink, width=4 * s)
        draw.rectangle([c - 2 * s, c + 14 * s, c + 2 * s, c + 22 * s], fill=ink)
        draw.rectangle([c - 10 * s, c + 20 * s, c + 10 * s, c + 24 * s], fill=ink)
    elif kind == "close":
        draw.line([(c - 16 * s, c - 16 * s), (c + 16 * s, c + 16 * s)], fill=ink, width=7 * s)
        draw.line([(c - 16 * s, c + 16 * s), (c + 16 * s, c - 16 * s)], fill=ink, width=7 * s)
    else:
        raise ValueError(kind)
    return reduce(image, (size, size))


def badge(fonts, text, fill, size=(48, 48), round_shape=True, font_size=30):
    """A small marker with one or a few characters: banker, offline, the settlement's win mark, the room-end
    honours."""
    image, draw = super_canvas(size)
    s = SUPER
    w, h = size[0] * s, size[1] * s
    if round_shape:
        draw.ellipse([0, 0, w - 1, h - 1], fill=GOLD + (255,))
        draw.ellipse([3 * s, 3 * s, w - 1 - 3 * s, h - 1 - 3 * s], fill=fill + (255,))
    else:
        draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=10 * s, fill=GOLD + (255,))
        draw.rounded_rectangle([3 * s, 3 * s, w - 1 - 3 * s, h - 1 - 3 * s], radius=8 * s, fill=fill + (255,))
    glyph(draw, fonts, (w / 2, h / 2), text, font_size * s, IVORY + (255,), s, (60, 30, 20, 255))
    return reduce(image, size)


def word_picture(fonts, text, colour, height=110, font_size=84):
    """A big word with a thick outline: status words beside a seat, the claim animations, the settlement
    titles."""
    width = int(font_size * len(text) * 1.06) + 40
    image, draw = super_canvas((width, height))
    s = SUPER
    glyph(draw, fonts, (width * s / 2, height * s / 2), text, font_size * s, colour + (255,), 6 * s,
          (70, 30, 10, 255))
    glyph(draw, fonts, (width * s / 2, height * s / 2), text, font_size * s, colour + (255,), 2 * s,
          (255, 240, 200, 255))
    return reduce(image, (width, height))


def panel(size, fill, border, radius=24, alpha=235):
    image, draw = super_canvas(size)
    s = SUPER
    w, h = size[0] * s, size[1] * s
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=radius * s, fill=border + (alpha,))
    draw.rounded_rectangle([4 * s, 4 * s, w - 1 - 4 * s, h - 1 - 4 * s], radius=(radius - 4) * s,
                           fill=fill + (alpha,))
    return reduce(image, size)


def head_frame(empty):
    size = 100
    image, draw = super_canvas((size, size))
    s = SUPER
    n = size * s
    if empty:
        draw.rounded_rectangle([0, 0, n - 1, n - 1], radius=16 * s, fill=(0, 0, 0, 110))
        # An empty chair.
        ink = (220, 220, 210, 200)
        draw.rounded_rectangle([32 * s, 22 * s, 68 * s, 56 * s], radius=6 * s, outline=ink, width=4 * s)
        draw.rectangle([28 * s, 56 * s, 72 * s, 62 * s], fill=ink)
        draw.rectangle([32 * s, 62 * s, 36 * s, 80 * s], fill=ink)
        draw.rectangle([64 * s, 62 * s, 68 * s, 80 * s], fill=ink)
    draw.rounded_rectangle([0, 0, n - 1, n - 1], radius=16 * s, outline=GOLD + (255,), width=4 * s)
    return reduce(image, (size, size))


def voice_icon():
    """The voice-note icon beside a seat: a speaker with two waves."""
    image, draw = super_canvas((48, 40))
    s = SUPER
    ink = (255, 250, 230, 255)
    draw.rounded_rectangle([0, 0, 48 * s - 1, 40 * s - 1], radius=10 * s, fill=(30, 150, 80, 230))
    draw.polygon([(8 * s, 15 * s), (14 * s, 15 * s), (22 * s, 8 * s), (22 * s, 32 * s), (14 * s, 25 * s),
                  (8 * s, 25 * s)], fill=ink)
    draw.arc([18 * s, 12 * s, 32 * s, 28 * s], 300, 60, fill=ink, width=3 * s)
    draw.arc([18 * s, 6 * s, 40 * s, 34 * s], 300, 60, fill=ink, width=3 * s)
    return reduce(image, (48, 40))


def flower_icon():
    image, draw = super_canvas((40, 40))
    blossom(draw, 20 * SUPER, 20 * SUPER, 20 * SUPER, RED)
    return reduce(image, (40, 40))


def bao_frame(fonts):
    """The frame of the bao card: a panel with the word on top and room for a mingmah_ face below."""
    w, h = 84, 132
    image, draw = super_canvas((w, h))
    s = SUPER
    draw.rounded_rectangle([0, 0, w * s - 1, h * s - 1], radius=14 * s, fill=(0, 0, 0, 150),
                           outline=GOLD + (255,), width=3 * s)
    glyph(draw, fonts, (w * s / 2, 20 * s), "宝", 26 * s, GOLD + (255,))
    return reduce(image, (w, h))


def counter_back(fonts, word_before, word_after, size=(220, 56)):
    """The backing of a digit label: a dark capsule with a word on each side of the digits."""
    image, draw = super_canvas(size)
    s = SUPER
    w, h = size[0] * s, size[1] * s
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=h / 2, fill=(0, 0, 0, 140), outline=GOLD_DARK + (255,),
                           width=2 * s)
    glyph(draw, fonts, (34 * s, h / 2), word_before, 26 * s, IVORY + (255,))
    glyph(draw, fonts, (w - 30 * s, h / 2), word_after, 26 * s, IVORY + (255,))
    return reduce(image, size)


def microphone(draw, cx, cy, scale, ink):
    """A microphone centred on (cx, cy): capsule, cradle, stem and foot; scale 1 is 60 units tall."""
    k = scale
    draw.rounded_rectangle([cx - 11 * k, cy - 30 * k, cx + 11 * k, cy + 6 * k], radius=11 * k, fill=ink)
    draw.arc([cx - 20 * k, cy - 16 * k, cx + 20 * k, cy + 16 * k], 0, 180, fill=ink, width=max(1, round(4 * k)))
    draw.rectangle([cx - 2.5 * k, cy + 15 * k, cx + 2.5 * k, cy + 25 * k], fill=ink)
    draw.rectangle([cx - 12 * k, cy + 24 * k, cx + 12 * k, cy + 29 * k], fill=ink)


def talk_panel(fonts, cancelled):
    """The recording overlay of the table (the level animation plays in its middle) and the cancelled one
    (a struck-out microphone), each with its caption."""
    w, h = 240, 240
    image, draw = super_canvas((w, h))
    s = SUPER
    draw.rounded_rectangle([0, 0, w * s - 1, h * s - 1], radius=26 * s, fill=(0, 0, 0, 170),
                           outline=GOLD_DARK + (255,), width=3 * s)
    if cancelled:
        ink = (255, 236, 220, 255)
        microphone(draw, w * s / 2, 100 * s, 1.6 * s, ink)
        draw.line([(70 * s, 50 * s), (170 * s, 160 * s)], fill=RED + (255,), width=9 * s)
        caption, colour = "取消发送", (255, 150, 130)
    else:
        caption, colour = "上滑取消", IVORY
    glyph(draw, fonts, (w * s / 2, 208 * s), caption, 28 * s, colour + (255,))
    return reduce(image, (w, h))


def talk_level(frame):
    """Frame 1..7 of the recording animation: a microphone and beside it 1..frame of seven rising level
    bars lit."""
    w, h = 160, 150
    image, draw = super_canvas((w, h))
    s = SUPER
    microphone(draw, 50 * s, 78 * s, 1.8 * s, IVORY + (255,))
    for bar in range(7):
        x0 = (94 + bar * 9) * s
        top = (112 - 9 * bar) * s
        lit = bar < frame
        fill = (120, 230, 140, 255) if lit else (255, 255, 255, 60)
        draw.rounded_rectangle([x0, top, x0 + 6 * s, 118 * s], radius=2 * s, fill=fill)
    return reduce(image, (w, h))


def furniture(fonts):
    result = {
        "GameKXMJ/TableBack.png": table_back(),
        "GameKXMJ/Tips.png": tips_arrow(),
        "GameKXMJ/TimeBack.png": time_back(),
        "GameKXMJ/BaoPaiBg.png": bao_frame(fonts),
        "GameKXMJ/LastCardBg.png": counter_back(fonts, "剩", "张"),
        "GameKXMJ/RoomNumBg.png": counter_back(fonts, "余", "局"),
        "GameKXMJ/HeadFrame.png": head_frame(False),
        "GameKXMJ/HeadEmpty.png": head_frame(True),
        "GameKXMJ/Zhuang.png": badge(fonts, "庄", RED),
        "GameKXMJ/Offline.png": badge(fonts, "离线", (90, 90, 90), size=(76, 36), round_shape=False, font_size=22),
        "GameKXMJ/YuYin.png": voice_icon(),
        "GameKXMJ/HuaImage.png": flower_icon(),
        "GameKXMJ/HuaDiTu.png": panel((110, 44), (0, 0, 0), GOLD_DARK, radius=18, alpha=150),
        "GameKXMJ/Talk.png": icon_button("talk", "N"),
        "GameKXMJ/Button_Exit_N.png": icon_button("exit", "N"),
        "GameKXMJ/Button_Exit_P.png": icon_button("exit", "P"),
        "GameKXMJ/Button_Close_N.png": icon_button("close", "N"),
        "GameKXMJ/Button_Close_P.png": icon_button("close", "P"),
    }
    result["GameKXMJ/TalkBegin.png"] = talk_panel(fonts, False)
    result["GameKXMJ/TalkCancel.png"] = talk_panel(fonts, True)
    for frame in range(1, 8):
        result["Animation/LuYinDongHua/%d.png" % frame] = talk_level(frame)
    for face in range(1, 7):
        result["GameKXMJ/SaiZi/SaiZi%d.png" % face] = die(face)
    for view in range(4):
        result["GameKXMJ/TimePoint%d.png" % view] = time_point(view)
    for stem, text, colour, marker in ACTIONS:
        for look in "NPD":
            result["GameKXMJ/Action/%s_%s.png" % (stem, look)] = round_badge(fonts, text, colour, look, marker)
    # Wide buttons: stem, caption, colour.
    for stem, text, colour in (("Ready", "准备", (40, 140, 80)), ("Start", "继续", (40, 140, 80)),
                               ("Share", "分享", (40, 110, 200)), ("Invite", "邀请好友", (40, 140, 80)),
                               ("Dismiss", "解散房间", (190, 70, 40)), ("Agree", "同意", (40, 140, 80)),
                               ("Refuse", "拒绝", (190, 70, 40)), ("Back", "返回", (90, 110, 130))):
        for look in "NPD":
            result["GameKXMJ/Button_%s_%s.png" % (stem, look)] = text_button(fonts, text, colour, look)
    # Status words beside a seat ("ReadyState"), the big win effect and the claim animations.
    for stem, text, colour in (("Ready", "准备", (120, 230, 140)), ("ZiMo", "自摸", (255, 210, 80)),
                               ("Hu", "胡", (255, 120, 90))):
        result["GameKXMJ/State/%s.png" % stem] = word_picture(fonts, text, colour, height=70, font_size=50)
    result["GameKXMJ/Effect/Hu.png"] = word_picture(fonts, "胡", (255, 110, 70), height=200, font_size=170)
    for stem, text, colour in (("Peng", "碰", (120, 180, 255)), ("Gang", "杠", (210, 150, 255)),
                               ("Chi", "吃", (255, 180, 90)), ("Ting", "听", (130, 230, 150)),
                               ("ZiMo", "自摸", (255, 210, 80))):
        result["GameKXMJ/Ani/%s.png" % stem] = word_picture(fonts, text, colour, height=150, font_size=120)
    return result


def settlement(fonts):
    result = {
        "GameKXMJ/JieSuan/Back.png": panel((1160, 640), (30, 40, 44), GOLD_DARK, radius=30, alpha=240),
        "GameKXMJ/JieSuan/InfoBack.png": panel((1100, 110), (52, 64, 66), (90, 100, 96), radius=16, alpha=230),
        "GameKXMJ/JieSuan/Hu.png": badge(fonts, "胡", RED, size=(56, 56), font_size=34),
        "GameKXMJ/PrivateEnd/Back.png": panel((1180, 660), (60, 30, 24), GOLD_DARK, radius=30, alpha=245),
        "GameKXMJ/PrivateEnd/PlayerBack.png": panel((270, 480), (250, 240, 214), GOLD_DARK, radius=20),
        "GameKXMJ/PrivateEnd/Room_Master.png": badge(fonts, "房主", (40, 110, 200), size=(76, 36),
                                                     round_shape=False, font_size=22),
        "GameKXMJ/PrivateEnd/Room_Lucker.png": badge(fonts, "大赢家", RED, size=(96, 40), round_shape=False,
                                                     font_size=24),
        "GameKXMJ/PrivateEnd/Room_Boom.png": badge(fonts, "炮王", (90, 60, 140), size=(76, 36), round_shape=False,
                                                   font_size=22),
    }
    for stem, text, colour in (("Win", "胜利", (255, 210, 80)), ("Lose", "失败", (160, 190, 220)),
                               ("Ping", "平局", (230, 230, 210)), ("LiuJu", "流局", (200, 220, 200))):
        result["GameKXMJ/JieSuan/Title_%s.png" % stem] = word_picture(fonts, text, colour, height=120, font_size=92)
    return result


# ----------------------------------------------------------------------------------------------------------
# Bitmap fonts (BMFont text form, one page): every glyph is a cell of the full line height (y offset 0) and
# one common advance, so that a changing count does not make the label jitter.

def bitmap_font(fonts, name, characters, size, fill, outline, stroke, drawn=None):
    """drawn maps a character to the text drawn in its cell (the rules font draws its separator under "2")."""
    drawn = drawn or {}
    font = fonts.get(size)
    # The line is as tall as the glyphs drawn (the CJK font's ascent would leave a wide empty band on top).
    _, top, _, bottom = font.getbbox(characters, anchor="ls", stroke_width=stroke)
    ascent = -top + 1
    line_height = ascent + bottom + 1
    advance = max(round(font.getlength(ch)) for ch in characters) + 2 * stroke + 2
    page_width = 1
    while page_width < advance * len(characters):
        page_width *= 2
    page_height = 1
    while page_height < line_height:
        page_height *= 2
    page = Image.new("RGBA", (page_width, page_height), (0, 0, 0, 0))
    draw = ImageDraw.Draw(page)
    lines = ['info face="%s" size=%d bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 '
             'padding=0,0,0,0 spacing=0,0' % (name, size),
             "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0"
             % (line_height, ascent, page_width, page_height),
             'page id=0 file="%s.png"' % name,
             "chars count=%d" % len(characters)]
    for i, ch in enumerate(characters):
        x = i * advance
        draw.text((x + advance / 2, ascent), drawn.get(ch, ch), font=font, fill=fill + (255,), anchor="ms",
                  stroke_width=stroke, stroke_fill=outline + (255,))
        lines.append("char id=%d x=%d y=0 width=%d height=%d xoffset=0 yoffset=0 xadvance=%d page=0 chnl=15"
                     % (ord(ch), x, advance, line_height, advance - 2))
    text = "\n".join(lines) + "\n"
    return page, text


def bitmap_fonts(fonts):
    """Picture and text of each font: the countdown ("fnt/jishiqi.fnt"), the round and wall counts
    ("fnt/jushu.fnt") and the rules label ("fnt/role.fnt")."""
    pictures, texts = {}, {}
    page, text = bitmap_font(fonts, "jishiqi", "0123456789", 40, (255, 214, 80), (90, 40, 10), 3)
    pictures["fnt/jishiqi.png"], texts["fnt/jishiqi.fnt"] = page, text
    page, text = bitmap_font(fonts, "jushu", "0123456789-", 28, (250, 244, 226), (20, 40, 30), 2)
    pictures["fnt/jushu.png"], texts["fnt/jushu.fnt"] = page, text
    page, text = bitmap_font(fonts, "role", ROLE_CHARACTERS + "2", 24, (250, 236, 190), (60, 30, 10), 2,
                             drawn={"2": "\u00b7"})
    pictures["fnt/role.png"], texts["fnt/role.fnt"] = page, text
    return pictures, texts


# The words "GuiZe1".."GuiZe6" of "YouXi_GuiZe_txt" (Script/KXGamePrivateScence.xml), each character once;
# "2", which the table puts between two words, is drawn as a separator dot.
ROLE_CHARACTERS = "抓四鸟六抢杠胡七对清一色上花"


# ----------------------------------------------------------------------------------------------------------

def drawings():
    """Every picture and every text file, by path under the assets folder."""
    fonts = Fonts(cjk_font_path())
    pictures = {}
    pictures.update(card_pictures(fonts))
    pictures.update(furniture(fonts))
    pictures.update(settlement(fonts))
    font_pictures, texts = bitmap_fonts(fonts)
    pictures.update(font_pictures)
    chat, chat_texts = chat_pictures.drawings(fonts)
    pictures.update(chat)
    texts.update(chat_texts)
    return pictures, texts


def palette_form(image):
    """The picture as a palette image (256 colours with their alpha) when that keeps it close to the drawing:
    no channel of a pixel more than 48 off and the mean error of each channel at most 3.5; otherwise the
    true-colour drawing. Card faces, buttons and the flat furniture fit, at under half the size."""
    if image.getextrema()[3] == (255, 255):
        # Opaque (the felt's gradient): the median cut keeps every one of up to 256 colours exactly.
        palette = image.convert("RGB").quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        difference = ImageChops.difference(image.convert("RGB"), palette.convert("RGB"))
        worst = max(high for _, high in difference.getextrema())
        return palette if worst <= 48 and max(ImageStat.Stat(difference).mean) <= 3.5 else image
    palette = image.quantize(colors=256, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    # The quantizer averages alpha too, leaving opaque areas at 254 and clear ones at a few units: snap
    # the entries near either end back to it.
    entries = palette.getpalette(rawmode="RGBA")
    for alpha in range(3, len(entries), 4):
        entries[alpha] = 255 if entries[alpha] >= 248 else 0 if entries[alpha] <= 7 else entries[alpha]
    palette.putpalette(entries, rawmode="RGBA")
    difference = ImageChops.difference(image, palette.convert("RGBA"))
    worst = max(high for _, high in difference.getextrema())
    if worst <= 48 and max(ImageStat.Stat(difference).mean) <= 3.5:
        return palette
    return image


def write_text(text, target):
    with open(target, "w", encoding="ascii", newline="\n") as out:
        out.write(text)


def write_all(out_dir):
    """Writes every file under out_dir; returns their paths."""
    pictures, texts = drawings()
    written = asset_files.save_all(out_dir, pictures, lambda image, target: palette_form(image).save(
        target, optimize=True))
    return sorted(written + asset_files.save_all(out_dir, texts, write_text))


def differences(assets_dir, fresh_dir, names):
    """What differs from a fresh drawing, a file in a drawn folder that nothing draws included."""
    return asset_files.differences(assets_dir, fresh_dir, names, asset_files.files_below(assets_dir, OWN_FOLDERS))


def check(assets_dir):
    return asset_files.check("make_table_assets", assets_dir, write_all, "files", differences)


def listing():
    pictures, texts = drawings()
    return sorted(list(pictures) + list(texts))


if __name__ == "__main__":
    sys.exit(asset_files.main(__doc__.splitlines()[0], write_all, check, listing))
