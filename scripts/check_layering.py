#!/usr/bin/env python3
"""Fails when a source file includes across a forbidden boundary.

Usage: check_layering.py [ROOT]   (ROOT: the project folder, by default the
one this script lies in). Prints one line per forbidden include and exits
with 1 when there is any, 0 otherwise.
"""

import fnmatch
import os
import re
import sys

# The top folders of ours: an include whose path starts with one of them
# names our own code.
OUR_FOLDERS = [
    "foundation", "geometry", "PathPlan", "engine", "Tools", "document", "app",
    "render", "comm", "companion", "tests", "bench", "fuzz",
]
LIBRARIES = [
    "foundation", "geometry", "PathPlan", "engine", "Tools", "document", "app",
    "render", "comm", "companion",
]
STUDIO = ["engine", "Tools", "document", "app", "render"]
TEST_CODE = ["tests", "bench", "fuzz"]

# The rooms of geometry/, each of which includes only rooms listed before it.
# A chief header at the top of geometry/ opens the room it names the type of,
# and counts as part of it.
GEOMETRY_ROOMS = ["base", "meshfile", "mesh", "layer", "scan", "support", "shapes"]
CHIEF_HEADERS = {
    "mesh": "geometry/cmesh.h",
    "layer": "geometry/path.h",
    "support": "geometry/Mesher.h",
}

# Headers of a graphics library, Qt Quick or QML, as written between < and >.
GRAPHICS_HEADERS = [
    "<QOpenGL*>", "<QtOpenGL/*>", "<QtGui/QOpenGL*>", "<GL/*>",
    "<QQuick*>", "<QtQuick/*>", "<QQml*>", "<QtQml/*>",
]


def ours_except(*folders):
    return [f for f in OUR_FOLDERS if f not in folders]


class TargetSources:
    """The source files of a CMake target, as its add_library or
    target_sources calls in one CMakeLists.txt list them."""

    def __init__(self, cmake_file, target):
        self.cmake_file = cmake_file
        self.target = target

    def __str__(self):
        return f"the sources of {self.target} ({self.cmake_file})"


def geometry_room(room, *below):
    """The row of a room of geometry/: it includes, of ours, the foundation,
    itself and the rooms below it that are named."""
    allowed = {room, *below}
    forbidden = ours_except("foundation", "geometry")
    for other in GEOMETRY_ROOMS:
        if other not in allowed:
            forbidden.append(f"geometry/{other}")
            if other in CHIEF_HEADERS:
                forbidden.append(CHIEF_HEADERS[other])
    files = [f"geometry/{room}"] + ([CHIEF_HEADERS[room]] if room in CHIEF_HEADERS else [])
    rooms = "".join(f"{r}/, " for r in below)
    return (files, forbidden, f"geometry/{room}/ includes only {rooms}the foundation and itself")


# The rules, one row each: the files checked (folders, files, or the sources
# of a target), the includes they must not have (a path of ours covers what
# lies below it; "<pattern>" matches a header as written), and why. Folders
# that do not exist yet are checked once they do.
RULES = [
    (["foundation"], ours_except("foundation"), "the foundation includes nothing of ours"),
    (["geometry"], ["PathPlan"], "geometry and the print path code never include each other"),
    (["PathPlan"], ["geometry"], "geometry and the print path code never include each other"),
    geometry_room("base"),
    geometry_room("meshfile", "base"),
    geometry_room("mesh", "meshfile", "base"),
    geometry_room("layer", "mesh", "meshfile", "base"),
    geometry_room("scan", "layer", "mesh", "meshfile", "base"),
    geometry_room("support", "mesh", "meshfile", "base"),
    geometry_room("shapes", "mesh", "meshfile", "base"),
    (["engine"], ["document", "app", "render", "companion"],
     "the engine includes no document, window or view code"),
    (["comm"], STUDIO, "the printer code includes no studio code"),
    (["companion"], STUDIO, "the companion includes no studio code"),
    (["render"], ["app", "companion"], "the view includes no application or companion code"),
    (TargetSources("render/CMakeLists.txt", "hvrenderdata"),
     GRAPHICS_HEADERS + ["document", "app", "Tools", "companion"],
     "the view's data library uses no graphics library, Qt Quick or QML, and no document, "
     "application, settings or companion code"),
    (["Tools"], ["app", "companion"], "the settings services include no application or companion code"),
] + [([library], TEST_CODE, "no library includes test code") for library in LIBRARIES]

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CMAKE_CALL = re.compile(r'\b(?:add_library|target_sources)\s*\(\s*([A-Za-z0-9_.+-]+)\b([^)]*)\)')


class LayeringError(Exception):
    pass


def target_sources(root, spec):
    """The files (relative to root) of a TargetSources; none when its
    CMakeLists.txt does not exist yet."""
    path = os.path.join(root, spec.cmake_file)
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as text:
        cmake = re.sub(r"#[^\n]*", "", text.read())
    folder = os.path.dirname(spec.cmake_file)
    files = []
    found = False
    for name, arguments in CMAKE_CALL.findall(cmake):
        if name != spec.target:
            continue
        found = True
        for word in arguments.split():
            if word.endswith(SOURCE_SUFFIXES):
                files.append(os.path.normpath(os.path.join(folder, word)))
    if not found:
        raise LayeringError(f"{spec.cmake_file} declares no target {spec.target}")
    return files


def checked_files(root, files):
    """The source files (absolute) that a rule's first column names."""
    if isinstance(files, TargetSources):
        return [os.path.join(root, f) for f in target_sources(root, files)]
    found = []
    for entry in files:
        base = os.path.join(root, entry)
        if os.path.isfile(base):
            found.append(base)
        for directory, _, names in os.walk(base):
            found.extend(os.path.join(directory, n) for n in sorted(names)
                         if n.endswith(SOURCE_SUFFIXES))
    return found


def resolved_include(root, including_file, path, quoted):
    """The included path as seen from the root: a relative one, or one found
    beside the including file (where the compiler looks first for a quoted
    include), is resolved; any other is taken as written."""
    beside = os.path.join(os.path.dirname(including_file), path)
    if path.startswith(".") or (quoted and os.path.isfile(beside)):
        path = os.path.relpath(os.path.normpath(beside), root)
    return path.replace("\\", "/")


def is_forbidden(pattern, written, resolved):
    if pattern.startswith("<"):
        return fnmatch.fnmatchcase(written, pattern[1:-1])
    top = resolved.split("/")[0]
    if top not in OUR_FOLDERS or "/" not in resolved:
        return False
    return resolved == pattern or resolved.startswith(pattern + "/")


def violations(root):
    """(file, line number, included path, reason) of every forbidden include,
    each once, with the first rule it breaks."""
    found = {}
    for files, forbidden, reason in RULES:
        for file in checked_files(root, files):
            with open(file, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    written = match.group(2)
                    resolved = resolved_include(root, file, written, match.group(1) == '"')
                    if any(is_forbidden(p, written, resolved) for p in forbidden):
                        key = (os.path.relpath(file, root), number, written)
                        found.setdefault(key, reason)
    return [key + (reason,) for key, reason in sorted(found.items())]


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    try:
        found = violations(root)
    except LayeringError as error:
        print(f"cannot check the layering: {error}")
        return 1
    for file, number, path, reason in found:
        print(f"{file}:{number}: includes \"{path}\": {reason}")
    if found:
        print(f"{len(found)} include(s) across a forbidden boundary")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
