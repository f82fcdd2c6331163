#!/usr/bin/env python3
"""Fails when a source file includes across a forbidden boundary.

Usage: check_layering.py [ROOT]   (ROOT: the project folder, by default the
one this script lies in). Prints one line per forbidden include and exits
with 1 when there is any, 0 otherwise.
"""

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

# The rules, one row each: the folder whose files are checked, the folders
# they must not include, and why. Folders that do not exist yet are checked
# once they do.
RULES = [
    ("foundation", [f for f in OUR_FOLDERS if f != "foundation"],
     "the foundation includes nothing of ours"),
    ("geometry", ["PathPlan"], "geometry and the print path code never include each other"),
    ("PathPlan", ["geometry"], "geometry and the print path code never include each other"),
    ("engine", ["document", "app", "render", "companion"],
     "the engine includes no document, window or view code"),
    ("comm", STUDIO, "the printer code includes no studio code"),
    ("render", ["app", "companion"], "the view includes no application or companion code"),
    ("Tools", ["app", "companion"], "the settings services include no application or companion code"),
] + [(library, TEST_CODE, "no library includes test code") for library in LIBRARIES]

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def included_folder(root, including_file, path):
    """The top folder of ours that an include names, or None."""
    if path.startswith("."):
        # Relative to the including file: seen from the root.
        resolved = os.path.normpath(os.path.join(os.path.dirname(including_file), path))
        path = os.path.relpath(resolved, root)
    top = path.replace("\\", "/").split("/")[0]
    return top if top in OUR_FOLDERS and "/" in path.replace("\\", "/") else None


def violations(root):
    """(file, line number, included path, reason) of every forbidden include,
    each once, with the first rule it breaks."""
    found = {}
    for folder, forbidden, reason in RULES:
        base = os.path.join(root, folder)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                file = os.path.join(directory, name)
                with open(file, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        top = included_folder(root, file, match.group(1))
                        if top in forbidden:
                            key = (os.path.relpath(file, root), number, match.group(1))
                            found.setdefault(key, reason)
    return [key + (reason,) for key, reason in sorted(found.items())]


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    found = violations(root)
    for file, number, path, reason in found:
        print(f"{file}:{number}: includes \"{path}\": {reason}")
    if found:
        print(f"{len(found)} include(s) across a forbidden boundary")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
