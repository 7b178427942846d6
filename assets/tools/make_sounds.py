#!/usr/bin/env python3
"""Writes the game's sound files into assets/sound/ (or another folder) and their MANIFEST.

Every file is our own: the spoken event, card and phrase sounds in Mandarin by espeak-ng's "cmn" voice (a male
variant for man/, a female one for female/), trimmed of silence and normalised to -3 dBFS by sox; the turn-time
ticks and the win and loss figures synthesised by sox; the recorder's sample speech; and the table's music
(make_table_music.sh). Everything is mono; the MP3 files are 22050 Hz. The phrase texts are the script strings
"Room_Chat_15".."Room_Chat_23" of assets/Script/KXScriptValueStr.xml.

Reproducible byte for byte: fixed voices, speeds, pitches and sox options, sox -R (repeatable random numbers)
and no dither anywhere, MP3 files without comments.

    assets/tools/make_sounds.py [--output DIR] [--jobs N]
    assets/tools/make_sounds.py --check    (makes them in a temporary folder and names every file that differs)
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

TOOLS = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.dirname(TOOLS)
SOX = ["sox", "-R", "-D", "--no-show-progress"]
MP3 = ["-r", "22050", "-c", "1", "-C", "24", "--comment", ""]
# Leading and trailing silence below 0.5 % is cut, then the level set to -3 dBFS.
TRIM = ["silence", "1", "0.02", "0.5%", "reverse", "silence", "1", "0.02", "0.5%", "reverse", "norm", "-3"]

GENDERS = {
    # folder: (espeak-ng voice, base pitch 0..99)
    "man": ("cmn+m3", 38),
    "female": ("cmn+f2", 62),
}

# Events: name -> texts of the variants 1..n, each with a speed (words a minute) and a pitch offset, so that the
# variants of one event differ in wording, speed or pitch. "cha" is the peng claim.
EVENTS = {
    "hu": [("胡了", 160, 0), ("我胡了", 165, 4), ("胡啦", 150, 8), ("胡牌", 170, -4), ("我胡牌了", 175, 2)],
    "zimo": [("自摸", 160, 0), ("自摸了", 165, 6), ("我自摸", 155, -4)],
    "cha": [("碰", 150, 0), ("碰了", 160, 6), ("碰一个", 165, -4), ("碰", 130, 12)],
    "gang": [("杠", 150, 0), ("杠了", 160, 6), ("开杠", 165, -4)],
    "chi": [("吃", 150, 0), ("吃了", 160, 6), ("吃一个", 165, -4)],
    "ting": [("听", 150, 0), ("听牌", 160, 6), ("听了", 165, -4), ("我听牌了", 170, 3)],
    "huanbao": [("换宝", 155, 0), ("宝换了", 160, 6), ("换宝了", 165, -4)],
}
# Spoken without a variant number (the replay's and the face-up seat's self-drawn win).
BARE_EVENTS = {"zimo": ("自摸", 160, 0)}

NUMERALS = ["一", "二", "三", "四", "五", "六", "七", "八", "九"]
SUITS = {"tong": "筒", "wan": "万", "tiao": "条"}
HONOURS = {
    "feng0": "东风",
    "feng1": "南风",
    "feng2": "西风",
    "feng3": "北风",
    "hua0": "花",
    "hua1": "补花",
    "zhong": "红中",
    "baiban": "白板",
    "facai": "发财",
}

# Files of the sound folder that other generators make; the check leaves them alone and the MANIFEST does not
# list them.
OTHER_GENERATORS = {"bg_music0.mp3": "assets/tools/make_music.sh"}

SAMPLE_TEXT = "大家好，欢迎来到牌桌。我们一起打几局麻将吧，祝大家好运。"
SAMPLE_SECONDS = 7.0


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError(" ".join(command) + ": " + result.stderr.decode(errors="replace").strip())
    return result.stdout


def phrases():
    """The texts of Room_Chat_15..23 by phrase number 1..9."""
    tree = ElementTree.parse(os.path.join(ASSETS, "Script", "KXScriptValueStr.xml"))
    values = {element.get("Key"): element.get("Value") for element in tree.getroot()}
    texts = {}
    for number in range(1, 10):
        key = "Room_Chat_%d" % (14 + number)
        if not values.get(key):
            raise RuntimeError("the script string %s is missing" % key)
        texts[number] = values[key]
    return texts


def spoken_jobs():
    """(relative path, text, speed, pitch offset) of every spoken file, without the gender folder."""
    jobs = []
    for name, variants in EVENTS.items():
        for index, (text, speed, pitch) in enumerate(variants, start=1):
            jobs.append(("%s%d" % (name, index), text, speed, pitch))
    for name, (text, speed, pitch) in BARE_EVENTS.items():
        jobs.append((name, text, speed, pitch))
    for number, text in phrases().items():
        jobs.append(("new_game_talk_%d" % number, text, 175, 0))
    for suit, character in SUITS.items():
        for value in range(1, 10):
            jobs.append(("%d%s" % (value, suit), NUMERALS[value - 1] + character, 160, 0))
    for name, text in HONOURS.items():
        jobs.append((name, text, 160, 0))
    return jobs


def make_spoken(output, work, folder, name, text, speed, pitch):
    voice, base = GENDERS[folder]
    wav = os.path.join(work, "%s-%s.wav" % (folder, name))
    run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(base + pitch), "-w", wav, text])
    run(SOX + [wav] + MP3 + [os.path.join(output, folder, name + ".mp3")] + TRIM)


def make_effects(output, work):
    tick = os.path.join(work, "tick.wav")
    gap = os.path.join(work, "gap.wav")
    run(SOX + ["-r", "44100", "-c", "1", "-n", "-b", "16", tick, "synth", "0.06", "square", "1760",
               "gain", "-12", "fade", "q", "0.002", "0.06", "0.03"])
    run(SOX + ["-r", "44100", "-c", "1", "-n", "-b", "16", gap, "trim", "0", "0.24"])
    run(SOX + [tick, gap, tick, gap, tick] + MP3 + [os.path.join(output, "timeup.mp3"), "norm", "-3"])
    for name, notes in (("win", ["C5", "E5", "G5", "C6"]), ("loss", ["G4", "E4", "C4", "G3"])):
        parts = []
        for index, note in enumerate(notes):
            part = os.path.join(work, "%s%d.wav" % (name, index))
            length = "0.6" if index == len(notes) - 1 else "0.22"
            run(SOX + ["-r", "44100", "-c", "1", "-n", "-b", "16", part, "synth", length, "pluck", note,
                       "fade", "0", length, "0.05"])
            parts.append(part)
        run(SOX + parts + MP3 + [os.path.join(output, name + ".mp3"), "norm", "-3"])


def make_sample(output, work):
    wav = os.path.join(work, "sample.wav")
    voice, base = GENDERS["man"]
    run(["espeak-ng", "-v", voice, "-s", "150", "-p", str(base), "-w", wav, SAMPLE_TEXT])
    # Cut (padded with silence first, should the speech be shorter) to exactly the sample's length, at 8000 Hz
    # mono 16-bit, with a short fade so the cut does not click.
    run(SOX + [wav, "-r", "8000", "-c", "1", "-b", "16", os.path.join(output, "voice_sample.wav"),
               "pad", "0", str(SAMPLE_SECONDS), "trim", "0", str(SAMPLE_SECONDS),
               "fade", "0", str(SAMPLE_SECONDS), "0.05"])


def made_files(jobs):
    """The files this script makes, relative to the sound folder."""
    names = ["%s/%s.mp3" % (folder, job[0]) for folder in GENDERS for job in jobs]
    return sorted(names + ["timeup.mp3", "win.mp3", "loss.mp3", "voice_sample.wav", "bg_music2.mp3"])


def manifest(output, names):
    lines = []
    for relative in names:
        path = os.path.join(output, relative)
        seconds = float(run(["soxi", "-D", path]).decode().strip())
        with open(path, "rb") as handle:
            digest = hashlib.sha256(handle.read()).hexdigest()
        lines.append("%s\t%.3f\t%s" % (relative, seconds, digest))
    with open(os.path.join(output, "MANIFEST"), "w", encoding="utf-8") as handle:
        handle.write("# name\tseconds\tSHA-256, written by assets/tools/make_sounds.py\n")
        handle.write("\n".join(lines) + "\n")


def files_of(root):
    found = set()
    for directory, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def check(jobs):
    """Makes every file in a temporary folder and compares it with the committed one; 0 when all are equal."""
    committed = os.path.join(ASSETS, "sound")
    with tempfile.TemporaryDirectory(prefix="mj-sounds-check-") as fresh:
        make(fresh, jobs)
        made = files_of(fresh)
        shipped = files_of(committed) - set(OTHER_GENERATORS)
        differing = []
        for name in sorted(made | shipped):
            if name not in shipped:
                differing.append(name + " (not committed)")
            elif name not in made:
                differing.append(name + " (not made by the script)")
            else:
                with open(os.path.join(fresh, name), "rb") as a, open(os.path.join(committed, name), "rb") as b:
                    if a.read() != b.read():
                        differing.append(name)
    for name in differing:
        print("make_sounds: differs: " + name)
    print("make_sounds: %d files compared, %d differ" % (len(made | shipped), len(differing)))
    return 1 if differing else 0


def make(output, jobs_count):
    for folder in GENDERS:
        os.makedirs(os.path.join(output, folder), exist_ok=True)
    jobs = spoken_jobs()
    with tempfile.TemporaryDirectory(prefix="mj-sounds-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs_count)) as pool:
            futures = [pool.submit(make_spoken, output, work, folder, *job) for folder in GENDERS for job in jobs]
            futures.append(pool.submit(make_effects, output, work))
            futures.append(pool.submit(make_sample, output, work))
            futures.append(pool.submit(run, [os.path.join(TOOLS, "make_table_music.sh"),
                                             os.path.join(output, "bg_music2.mp3")]))
            for future in futures:
                future.result()
    manifest(output, made_files(jobs))
    return len(jobs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output", default=os.path.join(ASSETS, "sound"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--check", action="store_true", help="compare a fresh run with the committed files")
    arguments = parser.parse_args()
    for tool in ("espeak-ng", "sox", "soxi"):
        if shutil.which(tool) is None:
            sys.exit("make_sounds: %s is not installed (scripts/setup installs it)" % tool)
    if arguments.check:
        sys.exit(check(arguments.jobs))
    output = os.path.abspath(arguments.output)
    count = make(output, arguments.jobs)
    print("make_sounds: %d spoken files per voice and the effects, sample and music in %s" % (count, output))


if __name__ == "__main__":
    main()
