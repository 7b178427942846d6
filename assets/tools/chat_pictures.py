"""The pictures of quick chat, drawn for make_table_assets.py: the chat panel's pieces, the seats' nine-slice
text bubbles, the separator of the phrase rows, the table's chat and settings buttons, the fifteen expression
buttons and the expression sheet (a property list in the engine's sheet format 2 with its texture), whose
faces are made of plain circles, arcs and polygons, 4 to 8 frames each. Everything is drawn four times larger
and reduced, from fixed parameters only, so that every run writes the same bytes."""
import math

from PIL import Image, ImageDraw

SUPER = 4
FOLDER = "GameKXMJ/liaotian/"
SHEET = FOLDER + "emoji_action_texture"
FRAME = 64  # the side of one sheet frame
COLUMNS = 8

GOLD = (232, 184, 72)
GOLD_DARK = (150, 104, 30)
IVORY = (250, 244, 226)
INK = (60, 36, 20)
PANEL = (44, 34, 28)
CAPTION = (255, 248, 230)

# The frame-name stem of each expression index and its frame count.
EXPRESSIONS = (("lihai", 4), ("smaile", 5), ("zhiya", 6), ("happy", 7), ("huaixiao", 8),
               ("angry", 4), ("shihua", 5), ("yun", 8), ("fennu", 6), ("han", 7),
               ("se", 4), ("shaoxiang", 8), ("sleep", 6), ("jiong", 5), ("touxiang", 8))


def canvas(size):
    image = Image.new("RGBA", (size[0] * SUPER, size[1] * SUPER), (0, 0, 0, 0))
    return image, ImageDraw.Draw(image)


def reduce(image, size):
    return image.resize(size, Image.LANCZOS)


def rounded(size, radius, fill, border, width):
    image, draw = canvas(size)
    s = SUPER
    w, h = size[0] * s, size[1] * s
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=radius * s, fill=border)
    draw.rounded_rectangle([width * s, width * s, w - 1 - width * s, h - 1 - width * s],
                           radius=max(1, radius - width) * s, fill=fill)
    return image, draw


def bubble(tail_right):
    """A 72 x 64 bubble: the body above, the tail in the bottom corner (left, or right when mirrored)."""
    image, draw = canvas((72, 64))
    s = SUPER
    fill = (255, 252, 240, 245)
    draw.rounded_rectangle([0, 0, 72 * s - 1, 50 * s], radius=16 * s, fill=fill, outline=GOLD_DARK + (255,),
                           width=2 * s)
    draw.polygon([(10 * s, 48 * s), (6 * s, 63 * s), (26 * s, 48 * s)], fill=fill)
    draw.line([(10 * s, 50 * s), (6 * s, 63 * s), (26 * s, 50 * s)], fill=GOLD_DARK + (255,), width=2 * s)
    image = reduce(image, (72, 64))
    return image.transpose(Image.FLIP_LEFT_RIGHT) if tail_right else image


def separator():
    image, draw = canvas((380, 4))
    s = SUPER
    for x in range(0, 380 * s, 2):
        t = abs(x / (380 * s) - 0.5) * 2
        draw.line([(x, 1 * s), (x, 3 * s)], fill=GOLD + (round(200 * (1 - t * t)),))
    return reduce(image, (380, 4))


def caption_button(fonts, text, pressed):
    fill = (40, 120, 70, 255) if not pressed else (28, 90, 52, 255)
    image, draw = rounded((110, 56), 14, fill, GOLD_DARK + (255,), 3)
    font = fonts.get(28 * SUPER)
    draw.text((55 * SUPER, 29 * SUPER), text, font=font, fill=CAPTION + (255,), anchor="mm")
    return reduce(image, (110, 56))


def round_button(kind, pressed):
    """The table's 72 x 72 chat (a speech bubble) and settings (a gear) buttons."""
    image, draw = canvas((72, 72))
    s = SUPER
    c = 36 * s
    draw.ellipse([0, 0, 72 * s - 1, 72 * s - 1], fill=GOLD_DARK + (255,))
    draw.ellipse([4 * s, 4 * s, 68 * s - 1, 68 * s - 1], fill=((30, 70, 54) if not pressed else (20, 50, 38)) + (255,))
    ink = IVORY + (255,)
    if kind == "chat":
        draw.rounded_rectangle([16 * s, 18 * s, 56 * s, 46 * s], radius=10 * s, fill=ink)
        draw.polygon([(22 * s, 44 * s), (18 * s, 56 * s), (34 * s, 44 * s)], fill=ink)
        for x in (26, 36, 46):
            draw.ellipse([(x - 3) * s, 29 * s, (x + 3) * s, 35 * s], fill=(30, 70, 54, 255))
    else:
        for i in range(8):
            a = i * math.pi / 4
            x, y = c + 20 * s * math.cos(a), c + 20 * s * math.sin(a)
            draw.ellipse([x - 6 * s, y - 6 * s, x + 6 * s, y + 6 * s], fill=ink)
        draw.ellipse([c - 17 * s, c - 17 * s, c + 17 * s, c + 17 * s], fill=ink)
        draw.ellipse([c - 7 * s, c - 7 * s, c + 7 * s, c + 7 * s], fill=(30, 70, 54, 255))
    return reduce(image, (72, 72))


# ----------------------------------------------------------------------------------------------------------
# Faces: a disc with eyes and a mouth, and the one feature that moves over the frames (t from 0 to 1).

def eyes(draw, s, kind, dy=0):
    for x in (24, 40):
        if kind == "dot":
            draw.ellipse([(x - 3) * s, (24 + dy) * s, (x + 3) * s, (31 + dy) * s], fill=INK + (255,))
        elif kind == "closed":
            draw.arc([(x - 5) * s, (24 + dy) * s, (x + 5) * s, (32 + dy) * s], 200, 340, fill=INK + (255,),
                     width=2 * s)
        elif kind == "line":
            draw.line([(x - 5) * s, (28 + dy) * s, (x + 5) * s, (28 + dy) * s], fill=INK + (255,), width=2 * s)


def heart(draw, cx, cy, r, fill):
    draw.ellipse([cx - r, cy - r, cx, cy], fill=fill)
    draw.ellipse([cx, cy - r, cx + r, cy], fill=fill)
    draw.polygon([(cx - r, cy - r / 2), (cx + r, cy - r / 2), (cx, cy + r)], fill=fill)


def star(draw, cx, cy, r, fill):
    points = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.45
        points.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    draw.polygon(points, fill=fill)


def face(index, frame, frames):
    t = frame / frames
    wave = math.sin(2 * math.pi * t)
    image, draw = canvas((FRAME, FRAME))
    s = SUPER
    stem = EXPRESSIONS[index][0]
    skin = {"angry": (236, 110, 80), "fennu": (224, 70, 56), "shihua": (170, 170, 176)}.get(stem, (252, 204, 70))
    dx = round(3 * wave) if stem == "zhiya" else 0
    dy = round(3 * wave) if stem in ("happy", "sleep") else 0
    draw.ellipse([(6 + dx) * s, (8 + dy) * s, (58 + dx) * s - 1, (60 + dy) * s - 1], fill=(120, 70, 20, 255))
    draw.ellipse([(8 + dx) * s, (10 + dy) * s, (56 + dx) * s - 1, (58 + dy) * s - 1], fill=skin + (255,))
    ink = INK + (255,)

    def mouth_arc(y, width, start, end):
        draw.arc([(32 - width + dx) * s, (y - 8 + dy) * s, (32 + width + dx) * s, (y + 8 + dy) * s], start, end,
                 fill=ink, width=3 * s)

    if stem == "lihai":  # star eyes that pulse, a wide smile
        r = (6 + 2 * abs(wave)) * s
        star(draw, 24 * s, 28 * s, r, (255, 240, 120, 255))
        star(draw, 40 * s, 28 * s, r, (255, 240, 120, 255))
        mouth_arc(42, 10, 20, 160)
    elif stem == "smaile":  # a smile that widens
        eyes(draw, s, "dot")
        mouth_arc(40, 6 + round(4 * t), 20, 160)
    elif stem == "zhiya":  # teeth shown, the face shaking
        eyes(draw, s, "dot")
        draw.rounded_rectangle([(20 + dx) * s, 40 * s, (44 + dx) * s, 49 * s], radius=3 * s, fill=IVORY + (255,),
                               outline=ink, width=2 * s)
        for x in (26, 32, 38):
            draw.line([((x + dx) * s, 40 * s), ((x + dx) * s, 49 * s)], fill=ink, width=1 * s)
    elif stem == "happy":  # eyes closed in joy, an open mouth, bobbing
        eyes(draw, s, "closed", dy)
        draw.pieslice([22 * s, (34 + dy) * s, 42 * s, (52 + dy) * s], 0, 180, fill=(180, 40, 40, 255))
    elif stem == "huaixiao":  # a sly half smile, one eye narrowing
        eyes(draw, s, "dot")
        draw.rectangle([16 * s, 22 * s, 48 * s, (22 + round(4 * t)) * s], fill=skin + (255,))
        draw.arc([24 * s, 34 * s, 46 * s, 46 * s], 10, 120, fill=ink, width=3 * s)
    elif stem == "angry":  # slanted brows, the face reddening
        eyes(draw, s, "dot")
        draw.line([(18 * s, 20 * s), (29 * s, 25 * s)], fill=ink, width=3 * s)
        draw.line([(46 * s, 20 * s), (35 * s, 25 * s)], fill=ink, width=3 * s)
        mouth_arc(48, 8, 200, 340)
        draw.ellipse([14 * s, 34 * s, 22 * s, 40 * s], fill=(220, 40, 40, round(80 + 150 * t)))
        draw.ellipse([42 * s, 34 * s, 50 * s, 40 * s], fill=(220, 40, 40, round(80 + 150 * t)))
    elif stem == "shihua":  # turned to stone: cracks spreading
        eyes(draw, s, "line")
        draw.line([(24 * s, 44 * s), (40 * s, 44 * s)], fill=ink, width=2 * s)
        cracks = [(14, 16, 22, 24), (22, 24, 18, 34), (44, 14, 38, 24), (38, 24, 46, 32), (30, 50, 34, 56)]
        for x0, y0, x1, y1 in cracks[:1 + frame]:
            draw.line([(x0 * s, y0 * s), (x1 * s, y1 * s)], fill=(70, 70, 76, 255), width=2 * s)
    elif stem == "yun":  # dizzy: crossed eyes turning
        a = 2 * math.pi * t
        for x in (24, 40):
            for k in (0, 1):
                b = a + k * math.pi / 2
                draw.line([((x - 5 * math.cos(b)) * s, (28 - 5 * math.sin(b)) * s),
                           ((x + 5 * math.cos(b)) * s, (28 + 5 * math.sin(b)) * s)], fill=ink, width=2 * s)
        draw.ellipse([28 * s, 40 * s, 36 * s, 48 * s], outline=ink, width=2 * s)
    elif stem == "fennu":  # furious: steam puffs growing over the head
        eyes(draw, s, "dot")
        draw.line([(18 * s, 18 * s), (29 * s, 25 * s)], fill=ink, width=3 * s)
        draw.line([(46 * s, 18 * s), (35 * s, 25 * s)], fill=ink, width=3 * s)
        draw.rectangle([24 * s, 42 * s, 40 * s, 46 * s], fill=ink)
        r = (2 + 4 * t) * s
        for x in (12, 52):
            draw.ellipse([x * s - r, 8 * s - r, x * s + r, 8 * s + r], fill=(235, 235, 240, 230))
    elif stem == "han":  # a sweat drop running down
        eyes(draw, s, "line")
        draw.line([(24 * s, 44 * s), (40 * s, 44 * s)], fill=ink, width=2 * s)
        y = (14 + 20 * t) * s
        draw.polygon([(48 * s, y - 6 * s), (44 * s, y + 2 * s), (52 * s, y + 2 * s)], fill=(90, 170, 240, 255))
        draw.ellipse([44 * s, y - 2 * s, 52 * s, y + 6 * s], fill=(90, 170, 240, 255))
    elif stem == "se":  # heart eyes beating
        r = (6 + 2 * abs(wave)) * s
        heart(draw, 24 * s, 28 * s, r, (230, 40, 80, 255))
        heart(draw, 40 * s, 28 * s, r, (230, 40, 80, 255))
        mouth_arc(42, 8, 20, 160)
    elif stem == "shaoxiang":  # hands pressed, an incense stick with rising smoke
        eyes(draw, s, "closed")
        draw.line([(26 * s, 46 * s), (38 * s, 46 * s)], fill=ink, width=2 * s)
        draw.rectangle([50 * s, 30 * s, 52 * s, 56 * s], fill=(150, 60, 40, 255))
        draw.ellipse([49 * s, 28 * s, 53 * s, 32 * s], fill=(255, 120, 40, 255))
        for k in range(3):
            y = (26 - 6 * k - 6 * t) * s
            x = (51 + 3 * math.sin(2 * math.pi * (t + k / 3))) * s
            draw.ellipse([x - 2 * s, y - 2 * s, x + 2 * s, y + 2 * s], fill=(220, 220, 230, 200))
    elif stem == "sleep":  # asleep: bubbles rising
        eyes(draw, s, "closed", dy)
        draw.ellipse([28 * s, (42 + dy) * s, 36 * s, (48 + dy) * s], outline=ink, width=2 * s)
        for k in range(3):
            y = (22 - 8 * k - 6 * t) * s
            r = (2 + k) * s
            draw.ellipse([(50 + 2 * k) * s - r, y - r, (50 + 2 * k) * s + r, y + r], outline=(120, 160, 230, 255),
                         width=1 * s)
    elif stem == "jiong":  # awkward: drooping brows, a flat mouth, a blush coming and going
        eyes(draw, s, "dot")
        draw.line([(18 * s, 22 * s), (28 * s, 19 * s)], fill=ink, width=2 * s)
        draw.line([(46 * s, 22 * s), (36 * s, 19 * s)], fill=ink, width=2 * s)
        draw.line([(26 * s, 44 * s), (38 * s, 44 * s)], fill=ink, width=3 * s)
        alpha = round(60 + 120 * abs(wave))
        draw.ellipse([14 * s, 34 * s, 22 * s, 40 * s], fill=(240, 110, 120, alpha))
        draw.ellipse([42 * s, 34 * s, 50 * s, 40 * s], fill=(240, 110, 120, alpha))
    elif stem == "touxiang":  # giving up: a white flag waving
        eyes(draw, s, "line")
        mouth_arc(48, 6, 200, 340)
        draw.rectangle([46 * s, 10 * s, 48 * s, 40 * s], fill=(120, 80, 40, 255))
        w = 5 * wave
        draw.polygon([(48 * s, 10 * s), ((62 + w) * s, (13 + w / 2) * s), (48 * s, 22 * s)], fill=(255, 255, 255, 255))
    return reduce(image, (FRAME, FRAME))


def expression_sheet():
    """The sheet's texture and its property list: frame k of expression i at row i, column k."""
    rows = len(EXPRESSIONS)
    texture = Image.new("RGBA", (COLUMNS * FRAME, rows * FRAME), (0, 0, 0, 0))
    entries = []
    for index, (stem, frames) in enumerate(EXPRESSIONS):
        for frame in range(frames):
            x, y = frame * FRAME, index * FRAME
            texture.paste(face(index, frame, frames), (x, y))
            entries.append("    <key>%s%d.png</key>\n    <dict>\n"
                           "      <key>frame</key><string>{{%d,%d},{%d,%d}}</string>\n"
                           "      <key>offset</key><string>{0,0}</string>\n"
                           "      <key>rotated</key><false/>\n"
                           "      <key>sourceColorRect</key><string>{{0,0},{%d,%d}}</string>\n"
                           "      <key>sourceSize</key><string>{%d,%d}</string>\n    </dict>\n"
                           % (stem, frame, x, y, FRAME, FRAME, FRAME, FRAME, FRAME, FRAME))
    name = SHEET.rsplit("/", 1)[1]
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            "<!-- The expressions of the table: fifteen faces, drawn by assets/tools/chat_pictures.py. -->\n"
            '<plist version="1.0">\n<dict>\n  <key>frames</key>\n  <dict>\n' + "".join(entries) +
            "  </dict>\n  <key>metadata</key>\n  <dict>\n    <key>format</key><integer>2</integer>\n"
            "    <key>size</key><string>{%d,%d}</string>\n"
            "    <key>textureFileName</key><string>%s.png</string>\n  </dict>\n</dict>\n</plist>\n"
            % (texture.size[0], texture.size[1], name))
    return texture, text


def expression_button(index):
    image, draw = canvas((70, 70))
    s = SUPER
    draw.rounded_rectangle([0, 0, 70 * s - 1, 70 * s - 1], radius=16 * s, fill=(255, 250, 236, 40),
                           outline=GOLD + (160,), width=2 * s)
    button = reduce(image, (70, 70))
    button.alpha_composite(face(index, 0, EXPRESSIONS[index][1]), (3, 3))
    return button


def drawings(fonts):
    """Every picture and text file of quick chat, by path under the assets folder."""
    pictures = {
        FOLDER + "chat_panel.png": reduce(rounded((96, 96), 22, PANEL + (238,), GOLD_DARK + (255,), 4)[0], (96, 96)),
        FOLDER + "chat_edit.png": reduce(rounded((96, 56), 12, (252, 246, 230, 255), GOLD_DARK + (255,), 2)[0],
                                         (96, 56)),
        FOLDER + "chat_send_N.png": caption_button(fonts, "发送", False),
        FOLDER + "chat_send_P.png": caption_button(fonts, "发送", True),
        FOLDER + "chat_bubble_left.png": bubble(False),
        FOLDER + "chat_bubble_right.png": bubble(True),
        FOLDER + "chat_space_line.png": separator(),
        FOLDER + "table_chat_N.png": round_button("chat", False),
        FOLDER + "table_chat_P.png": round_button("chat", True),
        FOLDER + "table_set_N.png": round_button("settings", False),
        FOLDER + "table_set_P.png": round_button("settings", True),
    }
    for index in range(len(EXPRESSIONS)):
        pictures[FOLDER + "face_%d.png" % index] = expression_button(index)
    texture, text = expression_sheet()
    pictures[SHEET + ".png"] = texture
    return pictures, {SHEET + ".plist": text}
