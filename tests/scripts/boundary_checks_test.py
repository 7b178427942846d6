#!/usr/bin/env python3
"""The boundary checks of CI on small trees made for each case: what check-includes accepts and refuses, and the
declared-dependency part of check-links."""

import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def target(source_dir, sources=(), links=(), interface=(), kind="STATIC_LIBRARY"):
    return {"type": kind, "source_dir": source_dir, "SOURCES": list(sources), "LINK_LIBRARIES": list(links),
            "INTERFACE_LINK_LIBRARIES": list(interface), "INCLUDE_DIRECTORIES": [],
            "INTERFACE_INCLUDE_DIRECTORIES": []}


class Tree:
    """A source tree of files and a manifest of targets in a temporary folder."""

    def __init__(self, files):
        self._folder = tempfile.TemporaryDirectory()
        self.root = os.path.realpath(self._folder.name)
        for name, text in files.items():
            path = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)

    def path(self, name):
        return os.path.join(self.root, name)

    def manifest(self, targets):
        os.makedirs(self.path("build"), exist_ok=True)
        with open(self.path("build/mj-targets.json"), "w", encoding="utf-8") as out:
            json.dump({"source_root": self.root, "targets": targets}, out)
        return self.path("build/mj-targets.json")

    def close(self):
        self._folder.cleanup()


def run(script, *args):
    result = subprocess.run([sys.executable, os.path.join(SCRIPTS, script), *args], capture_output=True,
                            text=True)
    return result.returncode, result.stderr


class CheckIncludes(unittest.TestCase):
    def setUp(self):
        # low: a library with a paired header and a header-only file; wire: a header library in the same folder;
        # mid: includes low; top: includes mid and, through mid, low.
        self.tree = Tree({
            "low/Low.h": "#pragma once\n",
            "low/Low.cpp": '#include "low/Low.h"\n',
            "low/Alone.h": "#pragma once\n",
            "low/Wire.h": "#pragma once\n",
            "mid/Mid.cpp": '#include "low/Low.h"\n#include "low/Alone.h"\n',
            "top/Top.cpp": '#include "low/Low.h"\n#include <vector>\n#include "missing/Nowhere.h"\n',
            "server/Server.cpp": '#include "low/Wire.h"\n',
            "tests/top/Helper.h": '#pragma once\n#include "low/Low.h"\n',
            "tests/top/TopTest.cpp": '#include "Helper.h"\n',
        })
        self.addCleanup(self.tree.close)
        root = self.tree.root
        self.targets = {
            "low": target(f"{root}/low", ["Low.cpp"]),
            "low_wire": target(f"{root}/low", ["Wire.h"], kind="INTERFACE_LIBRARY"),
            "mid": target(f"{root}/mid", ["Mid.cpp"], links=["low"], interface=["low"]),
            "top": target(f"{root}/top", ["Top.cpp"], links=["mid"], interface=["mid"]),
            "server": target(f"{root}/server", ["Server.cpp"], links=["low_wire"]),
            "top_tests": target(f"{root}/tests/top", ["TopTest.cpp"], links=["top"], kind="EXECUTABLE"),
        }

    def check(self):
        return run("check-includes", self.tree.manifest(self.targets))

    def test_declared_includes_pass_directly_and_through_public_dependencies(self):
        code, errors = self.check()
        self.assertEqual(code, 0, errors)

    def test_an_undeclared_library_is_refused_with_its_name(self):
        self.targets["mid"]["LINK_LIBRARIES"] = []
        self.targets["mid"]["INTERFACE_LINK_LIBRARIES"] = []
        code, errors = self.check()
        self.assertEqual(code, 1)
        self.assertIn("mid/Mid.cpp (mid) includes low/Low.h of low, which mid does not declare", errors)
        self.assertIn("mid/Mid.cpp (mid) includes low/Alone.h of low, low_wire, which mid does not declare", errors)

    def test_a_private_dependency_gives_no_headers_to_the_targets_above(self):
        self.targets["mid"]["INTERFACE_LINK_LIBRARIES"] = ["$<LINK_ONLY:low>"]
        code, errors = self.check()
        self.assertEqual(code, 1)
        self.assertIn("top/Top.cpp (top) includes low/Low.h of low, which top does not declare", errors)

    def test_a_header_library_is_enough_and_its_folder_neighbour_is_not(self):
        self.targets["server"]["LINK_LIBRARIES"] = ["low"]
        code, errors = self.check()
        self.assertEqual(code, 1)
        self.assertIn("server/Server.cpp (server) includes low/Wire.h of low_wire, which server does not declare",
                      errors)

    def test_a_helper_header_counts_as_included_by_the_target_that_includes_it(self):
        self.targets["top_tests"]["LINK_LIBRARIES"] = []
        code, errors = self.check()
        self.assertEqual(code, 1)
        self.assertIn("tests/top/Helper.h (top_tests) includes low/Low.h of low, which top_tests does not declare",
                      errors)

    def test_a_header_of_no_target_is_refused(self):
        del self.targets["low_wire"]
        del self.targets["low"]
        self.targets["mid"]["LINK_LIBRARIES"] = []
        self.targets["mid"]["INTERFACE_LINK_LIBRARIES"] = []
        code, errors = self.check()
        self.assertEqual(code, 1)
        self.assertIn("server/Server.cpp (server) includes low/Wire.h, which belongs to no target", errors)


class CheckLinks(unittest.TestCase):
    def setUp(self):
        self.tree = Tree({})
        self.addCleanup(self.tree.close)
        root = self.tree.root
        self.targets = {
            "engine": target(root),
            "engine_audio": target(root, links=["engine", "PkgConfig::SDL2_MIXER"],
                                   interface=["engine", "PkgConfig::SDL2_MIXER"]),
            "rules": target(root, links=["engine"], interface=["engine"]),
        }

    def check(self):
        return run("check-links", self.tree.manifest(self.targets), "--forbid-target", "engine_audio",
                   "--target", "rules", self.tree.path("librules.a"))

    def test_a_library_without_the_forbidden_ones_passes(self):
        code, errors = self.check()
        self.assertEqual(code, 0, errors)

    def test_a_forbidden_library_is_found_through_private_dependencies(self):
        self.targets["helper"] = target(self.tree.root, links=["engine_audio"],
                                        interface=["$<LINK_ONLY:engine_audio>"])
        self.targets["rules"]["LINK_LIBRARIES"].append("helper")
        self.targets["rules"]["INTERFACE_LINK_LIBRARIES"].append("helper")
        code, errors = self.check()
        self.assertEqual(code, 1)
        self.assertIn("check-links: rules: links engine_audio", errors)


    def test_system_libraries_are_told_apart_by_name(self):
        loader = importlib.machinery.SourceFileLoader("check_links", os.path.join(SCRIPTS, "check-links"))
        module = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_links", loader))
        loader.exec_module(module)
        forbidden = ["libSDL2-2.0.so.0", "libSDL2_mixer-2.0.so.0", "/usr/lib/x86_64-linux-gnu/libSDL2.so",
                     "libGLESv2.so.2", "libEGL.so.1", "libGL.so.1", "libfontconfig.so.1", "libfreetype.so.6",
                     "libasound.so.2", "libpulse-simple.so.0", "-lSDL2", "-lGLESv2"]
        allowed = ["libsqlite3.so.0", "libsodium.so.23", "libstdc++.so.6", "libgcc_s.so.1", "libc.so.6",
                   "libm.so.6", "libglib-2.0.so.0", "libexpat.so.1", "libcurl.so.4", "-lpthread",
                   "engine/libengine.a", "game/mj/libgame_mj_rules.a"]
        for name in forbidden:
            self.assertTrue(module.forbidden_library(name), name)
        for name in allowed:
            self.assertFalse(module.forbidden_library(name), name)


if __name__ == "__main__":
    unittest.main()
