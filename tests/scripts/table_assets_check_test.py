#!/usr/bin/python3
"""The check of the table's drawing script on copies of one fresh drawing: what it accepts and what it names as
differing (a colour changed under the same opacity, a missing picture, a stray file, a changed font text).
Needs Pillow (Debian: python3-pil)."""

import importlib.util
import os
import shutil
import tempfile
import unittest

from PIL import Image

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "tools",
                      "make_table_assets.py")


def load_script():
    spec = importlib.util.spec_from_file_location("make_table_assets", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class TableAssetsCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.script = load_script()
        cls._fresh = tempfile.TemporaryDirectory()
        cls.fresh = cls._fresh.name
        cls.names = cls.script.write_all(cls.fresh)

    @classmethod
    def tearDownClass(cls):
        cls._fresh.cleanup()

    def setUp(self):
        self._copy = tempfile.TemporaryDirectory()
        self.copy = os.path.join(self._copy.name, "assets")
        shutil.copytree(self.fresh, self.copy)

    def tearDown(self):
        self._copy.cleanup()

    def differences(self):
        return self.script.differences(self.copy, self.fresh, self.names)

    def test_an_untouched_copy_matches(self):
        self.assertEqual(self.differences(), [])

    def test_a_colour_changed_under_the_same_opacity_is_named(self):
        path = os.path.join(self.copy, "GameKXMJ/0/shou_11.png")
        with Image.open(path) as picture:
            picture = picture.convert("RGBA")
        red, green, blue, alpha = picture.split()
        Image.merge("RGBA", (blue, green, red, alpha)).save(path)
        self.assertEqual(self.differences(), ["GameKXMJ/0/shou_11.png"])

    def test_a_missing_picture_is_named(self):
        os.remove(os.path.join(self.copy, "GameKXMJ/2/mingmah_10.png"))
        self.assertEqual(self.differences(), ["GameKXMJ/2/mingmah_10.png (missing)"])

    def test_a_file_nothing_draws_is_named(self):
        shutil.copy(os.path.join(self.copy, "GameKXMJ/Tips.png"), os.path.join(self.copy, "GameKXMJ/Old.png"))
        self.assertEqual(self.differences(), ["GameKXMJ/Old.png (not drawn by this script)"])

    def test_a_changed_font_text_is_named(self):
        with open(os.path.join(self.copy, "fnt/jushu.fnt"), "a", encoding="ascii") as out:
            out.write("kerning first=48 second=49 amount=-1\n")
        self.assertEqual(self.differences(), ["fnt/jushu.fnt"])

    def test_two_drawings_are_byte_identical(self):
        with tempfile.TemporaryDirectory() as again:
            self.assertEqual(self.script.write_all(again), self.names)
            for name in self.names:
                with open(os.path.join(again, name), "rb") as a, open(os.path.join(self.fresh, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)


if __name__ == "__main__":
    unittest.main()
