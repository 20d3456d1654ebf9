"""What CMake makes of this tree: configure a build folder and read its targets.

Shared by scripts/check-portable and scripts/check-sources-listed. The targets come from
CMake's file API (codemodel v2), which answers a query placed in the build folder before
the configure.
"""

import glob
import json
import os
import shutil
import subprocess
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORTABLE_DIR = os.path.join(SOURCE_DIR, "scripts", "portable")


def qt_dir(given=None):
    """The folder of the host's Qt6Config.cmake: as given, from Qt6_DIR, or where Debian has it."""
    candidates = [given, os.environ.get("Qt6_DIR")]
    candidates += sorted(glob.glob("/usr/lib/*/cmake/Qt6")) + ["/usr/lib/cmake/Qt6"]
    for candidate in candidates:
        if candidate and os.path.isfile(os.path.join(candidate, "Qt6Config.cmake")):
            return os.path.abspath(candidate)
    sys.exit("no Qt6Config.cmake found: give its folder with --qt-dir")


def windows_arguments(qt):
    """A configure as for Windows, on the host's Qt (scripts/portable/ says how)."""
    return [
        "--toolchain", os.path.join(PORTABLE_DIR, "windows-toolchain.cmake"),
        "-DCMAKE_PROJECT_INCLUDE=" + os.path.join(PORTABLE_DIR, "windows-qt.cmake"),
        "-DQt6_DIR=" + qt,
    ]


def configure(build_dir, arguments):
    """A fresh configure of the tree into build_dir; returns (succeeded, CMake's output)."""
    shutil.rmtree(build_dir, ignore_errors=True)
    query = os.path.join(build_dir, ".cmake", "api", "v1", "query", "codemodel-v2")
    os.makedirs(os.path.dirname(query))
    open(query, "w").close()
    command = ["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-G", "Ninja",
               "-DCMAKE_BUILD_TYPE=Release"] + arguments
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode == 0, run.stdout


def targets(build_dir):
    """Every target of the configured build: name, type, sources (paths relative to the tree
    when inside it, generated ones left out) and link command fragments."""
    reply = os.path.join(build_dir, ".cmake", "api", "v1", "reply")
    indexes = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    if not indexes:
        sys.exit(f"{build_dir}: no answer from CMake's file API (was it configured by these scripts?)")
    with open(indexes[-1]) as f:
        index = json.load(f)
    with open(os.path.join(reply, index["reply"]["codemodel-v2"]["jsonFile"])) as f:
        codemodel = json.load(f)
    found = []
    for entry in codemodel["configurations"][0]["targets"]:
        with open(os.path.join(reply, entry["jsonFile"])) as f:
            target = json.load(f)
        sources = [s["path"] for s in target.get("sources", []) if not s.get("isGenerated")]
        fragments = [c["fragment"] for c in target.get("link", {}).get("commandFragments", [])]
        found.append({"name": target["name"], "type": target["type"], "sources": sources,
                      "link": fragments})
    return found
