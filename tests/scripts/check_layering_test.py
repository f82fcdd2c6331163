#!/usr/bin/env python3
"""Tests of scripts/check_layering.py on small temporary trees."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check_layering.py")


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return result.returncode, result.stdout


# A tree that keeps every rule.
SOUND = {
    "foundation/numtext.h": '#pragma once\n#include <string>\n',
    "foundation/numtext.cpp": '#include "foundation/numtext.h"\n#include "numtext.h"\n',
    "geometry/cmesh.h": '#include "foundation/numtext.h"\n#include "cfacet.h"\n',
    "PathPlan/GCode.h": '#include "foundation/numtext.h"\n',
    "engine/dpu.h": '#include "geometry/cmesh.h"\n#include "PathPlan/GCode.h"\n',
    "comm/usbdevice.h": '#include "PathPlan/GCode.h"\n',
    "tests/PathPlan/GCode_test.cpp": '#include "PathPlan/GCode.h"\n#include "tests/support/x.h"\n',
    "bench/PathPlan/GCode_bench.cpp": '#include "tests/PathPlan/job_fixtures.h"\n',
}


class CheckLayering(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        code, output = run_checker(SOUND)
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "")

    def test_every_rule_fails_on_a_wrong_include(self):
        cases = [
            ("foundation/paramtree.cpp", '#include "PathPlan/GCode.h"\n'),
            ("foundation/dllog.h", '#  include <geometry/cmesh.h>\n'),
            ("foundation/x/deep.cpp", '#include "../../tests/support/x.h"\n'),
            ("geometry/slicer.cpp", '#include "PathPlan/ScanLayer.h"\n'),
            ("PathPlan/raft.cpp", '#include "geometry/path.h"\n'),
            ("PathPlan/x.cpp", '#include "tests/PathPlan/job_fixtures.h"\n'),
            ("geometry/mesh/x.cpp", '#include "fuzz/fuzz_input.h"\n'),
            ("engine/dpu.cpp", '#include "document/CDataDoc.h"\n'),
            ("engine/dpu.cpp", '#include "render/GLData.h"\n'),
            ("comm/networkdevice.cpp", '#include "engine/dpu.h"\n'),
            ("comm/networkdevice.cpp", '#include "Tools/ConfigManager.h"\n'),
            ("render/CGLPainter.cpp", '#include "app/CUIBinder.h"\n'),
            ("Tools/paramcontrol.cpp", '#include "companion/TeskAgent.h"\n'),
        ]
        for path, text in cases:
            with self.subTest(path=path, include=text.strip()):
                tree = dict(SOUND)
                tree[path] = text
                code, output = run_checker(tree)
                self.assertEqual(code, 1, output)
                self.assertIn(path + ":1: includes", output)
                self.assertEqual(output.count(": includes "), 1, output)

    def test_comments_and_local_names_are_not_includes_of_ours(self):
        tree = dict(SOUND)
        tree["foundation/a.cpp"] = ('// #include "PathPlan/GCode.h"\n'
                                    '#include "tests.h"\n#include <QString>\n')
        code, output = run_checker(tree)
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main()
