#!/usr/bin/python3
"""Draws the replay player's buttons from fixed parameters, in the table's palette (make_table_assets.py's
helpers), so that the committed pictures can be made again at any time: stop (two bars), continue (a
triangle), the speed toggle at normal speed (a double triangle) and at double speed ("x2"), and the way
back (a curved arrow). Each is a round gold-rimmed button on dark felt.

    make_replay_assets.py [--out DIR]   write the pictures under DIR (default: the assets folder)
    make_replay_assets.py --check       draw them in a temporary folder and compare the decoded pixels with
                                        the committed pictures; status 1 names every picture that differs,
                                        is missing, or lies in ScenceRecord/ without being drawn
Needs Pillow (Debian: python3-pil).
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache folder in the assets
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import asset_files  # noqa: E402  (writing, checking and the command line)
import make_table_assets as table  # noqa: E402  (the table's palette, canvas and font helpers)

FOLDER = "ScenceRecord"
SIZE = 84


def round_button(paint):
    """A round button; paint(draw, centre, scale, ink) draws its sign."""
    image, draw = table.super_canvas((SIZE, SIZE))
    s = table.SUPER
    n = SIZE * s
    draw.ellipse([0, 0, n - 1, n - 1], fill=table.GOLD_DARK + (255,))
    draw.ellipse([4 * s, 4 * s, n - 1 - 4 * s, n - 1 - 4 * s], fill=table.FELT_DARK + (255,))
    draw.ellipse([8 * s, 8 * s, n - 1 - 8 * s, n // 2], fill=table.FELT_LIGHT + (120,))
    paint(draw, n / 2, s, table.IVORY + (255,))
    return table.reduce(image, (SIZE, SIZE))


def stop_sign(draw, c, s, ink):
    draw.rectangle([c - 14 * s, c - 18 * s, c - 4 * s, c + 18 * s], fill=ink)
    draw.rectangle([c + 4 * s, c - 18 * s, c + 14 * s, c + 18 * s], fill=ink)


def continue_sign(draw, c, s, ink):
    draw.polygon([(c - 10 * s, c - 20 * s), (c - 10 * s, c + 20 * s), (c + 20 * s, c)], fill=ink)


def quick_sign(draw, c, s, ink):
    for dx in (-16, 2):
        draw.polygon([(c + dx * s, c - 16 * s), (c + dx * s, c + 16 * s), (c + (dx + 18) * s, c)], fill=ink)


def revert_sign(draw, c, s, ink):
    draw.arc([c - 18 * s, c - 16 * s, c + 18 * s, c + 20 * s], 200, 90, fill=ink, width=6 * s)
    draw.polygon([(c - 24 * s, c - 4 * s), (c - 10 * s, c - 22 * s), (c - 4 * s, c)], fill=ink)


def drawings():
    """Every picture, by path under the assets folder."""
    fonts = table.Fonts(table.cjk_font_path())

    def double_sign(draw, c, s, ink):
        table.glyph(draw, fonts, (c, c), "x2", 36 * s, ink, 2 * s, table.GOLD_DARK + (255,))

    signs = {"Button_Stop": stop_sign, "Button_Continue": continue_sign, "Button_Quick": quick_sign,
             "x2": double_sign, "Button_Revert": revert_sign}
    return {"%s/%s.png" % (FOLDER, name): round_button(sign) for name, sign in signs.items()}


def write_all(out_dir):
    """Writes every picture under out_dir; returns their paths."""
    return asset_files.save_all(out_dir, drawings(), lambda image, target: table.palette_form(image).save(
        target, optimize=True))


def differences(assets_dir, fresh_dir, names):
    return asset_files.differences(assets_dir, fresh_dir, names, asset_files.files_below(assets_dir, [FOLDER]))


def check(assets_dir):
    return asset_files.check("make_replay_assets", assets_dir, write_all, "files", differences)


if __name__ == "__main__":
    sys.exit(asset_files.main(__doc__.splitlines()[0], write_all, check))
