"""What the picture scripts share: writing the drawn files under a folder, comparing a fresh drawing with the
committed files, and the command line of --out and --check. Each script keeps its own drawing; the check is
one piece so that every script sees the same faults (a changed colour, a missing file, a file nothing draws).
Needs Pillow (Debian: python3-pil).
"""
import argparse
import os
import sys
import tempfile

from PIL import Image

ASSETS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def save_all(out_dir, files, save):
    """Writes each of files (path under out_dir -> content) through save(content, target); returns the
    paths, sorted."""
    for path, content in sorted(files.items()):
        target = os.path.join(out_dir, path)
        os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
        save(content, target)
    return sorted(files)


def save_picture(image, target):
    image.save(target, optimize=True)


def same_pixels(first, second):
    # Compared as raw bytes: the bounding box of an RGBA difference looks at its alpha band alone, so it
    # would miss a change of colour under the same opacity.
    with Image.open(first) as a, Image.open(second) as b:
        a, b = a.convert("RGBA"), b.convert("RGBA")
        return a.size == b.size and a.tobytes() == b.tobytes()


def same_bytes(first, second):
    with open(first, "rb") as a, open(second, "rb") as b:
        return a.read() == b.read()


def differences(assets_dir, fresh_dir, names, committed=()):
    """What differs between the committed files and a fresh drawing of names in fresh_dir: pictures by
    their decoded pixels, texts byte for byte; a drawn file that is missing and a committed file (of those
    the script owns) that nothing draws count as well."""
    differing = []
    for name in names:
        old = os.path.join(assets_dir, name)
        fresh = os.path.join(fresh_dir, name)
        if not os.path.exists(old):
            differing.append(name + " (missing)")
        elif name.endswith(".png") and not same_pixels(old, fresh):
            differing.append(name)
        elif not name.endswith(".png") and not same_bytes(old, fresh):
            differing.append(name)
    drawn = set(names)
    differing += [name + " (not drawn by this script)" for name in committed if name not in drawn]
    return differing


def files_below(assets_dir, folders):
    """Every file below the given folders of assets_dir, as sorted paths relative to it."""
    found = []
    for folder in folders:
        for root, _, files in os.walk(os.path.join(assets_dir, folder)):
            for name in files:
                found.append(os.path.relpath(os.path.join(root, name), assets_dir).replace(os.sep, "/"))
    return sorted(found)


def check(tool, assets_dir, write_all, noun, compare=differences):
    """Draws into a temporary folder, names on stderr every file compare(assets_dir, scratch, names) finds;
    status 1 when there is one."""
    with tempfile.TemporaryDirectory() as scratch:
        names = write_all(scratch)
        differing = compare(assets_dir, scratch, names)
    for name in differing:
        print("%s: differs from a fresh drawing: %s" % (tool, name), file=sys.stderr)
    if not differing:
        print("%s: %d %s match" % (tool, len(names), noun))
    return 1 if differing else 0


def main(description, write_all, check_folder, listing=None):
    """The scripts' command line: write under --out, or --check against it (check_folder(dir) -> status);
    --list prints the drawn paths where the script offers listing()."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--out", default=ASSETS, help="folder to write into (default: the assets folder)")
    parser.add_argument("--check", action="store_true", help="compare fresh drawings with the committed files")
    if listing:
        parser.add_argument("--list", action="store_true", help="print the path of every file drawn")
    args = parser.parse_args()
    if args.check:
        return check_folder(args.out)
    for name in listing() if listing and args.list else write_all(args.out):
        print(name)
    return 0
