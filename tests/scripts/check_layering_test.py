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
    "geometry/cmesh.h": '#include "foundation/numtext.h"\n#include "geometry/mesh/cfacet.h"\n',
    "geometry/path.h": '#include "geometry/layer/contour.h"\n#include "geometry/cmesh.h"\n',
    "geometry/Mesher.h": '#include "geometry/cmesh.h"\n#include "geometry/support/feature.h"\n',
    "geometry/base/point3.h": '#include "foundation/numtext.h"\n#include "boundbox3.h"\n',
    "geometry/base/boundbox3.h": '#include "geometry/base/point3.h"\n',
    "geometry/meshfile/stlfile.h": '#include "geometry/base/point3.h"\n',
    "geometry/mesh/cfacet.h": '#include "geometry/base/point3.h"\n',
    "geometry/mesh/cmesh_stl.cpp": ('#include "geometry/cmesh.h"\n#include "cfacet.h"\n'
                                    '#include "../meshfile/stlfile.h"\n'),
    "geometry/layer/contour.h": '#include "geometry/base/point3.h"\n',
    "geometry/layer/slicer.cpp": '#include "geometry/path.h"\n#include "geometry/cmesh.h"\n',
    "geometry/scan/boxtree.h": '#include "geometry/path.h"\n#include "geometry/mesh/cfacet.h"\n',
    "geometry/support/feature.h": '#include "geometry/mesh/cfacet.h"\n',
    "geometry/shapes/IGenerator.h": '#include "geometry/cmesh.h"\n',
    "render/CMakeLists.txt": ('add_library(hvrenderdata STATIC\n    MeshGLData.cpp  # builders\n'
                              '    MeshGLData.h\n)\n'
                              'target_sources(hvrenderdata PRIVATE TubeGeometry.h)\n'),
    "render/MeshGLData.cpp": ('#include "render/MeshGLData.h"\n#include "geometry/cmesh.h"\n'
                              '#include <QColor>\n#include <QtGui/QVector3D>\n'),
    "render/MeshGLData.h": '#include "PathPlan/GCode.h"\n',
    "render/TubeGeometry.h": '#include <vector>\n',
    # Not of the data library: the renderer may use the graphics library.
    "render/CGLPainter.cpp": ('#include "render/MeshGLData.h"\n#include <QOpenGLFunctions>\n'
                              '#include <QtQuick/QQuickItem>\n#include "Tools/paramcontrol.h"\n'),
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
            # The rooms of geometry: a room above, a chief header above, a
            # sibling room, a relative path upward, a chief header that
            # reaches above its room, and another library of ours.
            ("geometry/base/point3.h", '#include "geometry/mesh/cfacet.h"\n'),
            ("geometry/meshfile/stlfile.h", '#include "geometry/cmesh.h"\n'),
            ("geometry/support/feature.h", '#include "geometry/scan/boxtree.h"\n'),
            ("geometry/mesh/cmesh_stl.cpp", '#include "../layer/contour.h"\n'),
            ("geometry/cmesh.h", '#include "geometry/path.h"\n'),
            ("geometry/shapes/IGenerator.h", '#include "engine/dpu.h"\n'),
            # The view's data library: graphics, Qt Quick and QML headers,
            # and the studio code above it.
            ("render/MeshGLData.cpp", '#include <QOpenGLFunctions>\n'),
            ("render/MeshGLData.cpp", '#include <QtOpenGL/QGLWidget>\n'),
            ("render/MeshGLData.h", '#include <GL/gl.h>\n'),
            ("render/MeshGLData.h", '#include <QQuickItem>\n'),
            ("render/MeshGLData.h", '#include <QtQuick/QQuickWindow>\n'),
            ("render/TubeGeometry.h", '#include <QQmlEngine>\n'),
            ("render/TubeGeometry.h", '#include "document/CDataDoc.h"\n'),
            ("render/TubeGeometry.h", '#include "Tools/paramcontrol.h"\n'),
        ]
        for path, text in cases:
            with self.subTest(path=path, include=text.strip()):
                tree = dict(SOUND)
                tree[path] = text
                code, output = run_checker(tree)
                self.assertEqual(code, 1, output)
                self.assertIn(path + ":1: includes", output)
                self.assertEqual(output.count(": includes "), 1, output)

    def test_a_target_that_is_not_declared_fails(self):
        tree = dict(SOUND)
        tree["render/CMakeLists.txt"] = "add_library(hvrender STATIC MeshGLData.cpp)\n"
        code, output = run_checker(tree)
        self.assertEqual(code, 1, output)
        self.assertIn("declares no target hvrenderdata", output)

    def test_comments_and_local_names_are_not_includes_of_ours(self):
        tree = dict(SOUND)
        tree["foundation/a.cpp"] = ('// #include "PathPlan/GCode.h"\n'
                                    '#include "tests.h"\n#include <QString>\n')
        code, output = run_checker(tree)
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main()
