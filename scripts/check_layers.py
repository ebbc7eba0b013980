#!/usr/bin/env python3
"""Fails on any #include "..." under src/ that runs against the folder order of the README, and
on a library of src/CMakeLists.txt that links the library of a higher folder.

A folder includes only from itself and the folders before it. A backend folder (host/gtk,
host/headless, platform/linux, platform/headless) may include its own layer; only that layer and
the entry point include a backend, and no backend includes another.
Usage: check_layers.py [source folder]  (default: src beside this script's folder)
"""
import pathlib
import re
import sys

ORDER = ["common", "platform", "config", "host", "http", "webota", "owner_key", "signin", "shell",
         "main"]
BACKENDS = {"host": {"gtk", "headless"}, "platform": {"linux", "headless"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# The libraries of the folders: brenk_<layer>, brenk_<layer>_<backend>, brenk_config_code.
LIBRARY = re.compile(r"^brenk_([a-z_]+?)(?:_(gtk|code))?$")
LINKS = re.compile(r"\b(brenk_layer|target_link_libraries)\(\s*([\w-]+)([^)]*)\)")


def place(relative):
    """(layer, backend or None) of a path below src/, or None for a path of no layer."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) == 1:
        return ("main", None) if parts[0].startswith("main.") else None
    layer = parts[0]
    if layer not in ORDER:
        return None
    backend = parts[1] if len(parts) > 2 and parts[1] in BACKENDS.get(layer, ()) else None
    return layer, backend


def fault(source, target, verb="include"):
    """Why `source` may not include (or link) `target`, or None."""
    if target is None:
        return "names no folder of the layer order"
    (s_layer, s_backend), (t_layer, t_backend) = source, target
    if ORDER.index(t_layer) > ORDER.index(s_layer):
        return f"{s_layer} may not {verb} the higher folder {t_layer}"
    # The layer itself and the entry point pick a backend; nothing else reaches into one.
    if t_backend and s_layer != "main" and (s_layer != t_layer or s_backend not in (None, t_backend)):
        where = f"the {s_layer}/{s_backend} backend" if s_layer == t_layer else s_layer
        return f"the {t_layer}/{t_backend} backend is {verb.rstrip('e')}ed from {where}"
    return None


def library_place(name):
    """(layer, backend or None) of a library target, or None for a target of no layer."""
    if name == "brenk-desktop":
        return "main", None
    m = LIBRARY.match(name)
    if not m or m.group(1) not in ORDER:
        return None
    return m.group(1), m.group(2) if m.group(2) in BACKENDS.get(m.group(1), ()) else None


def link_faults(cmake_file):
    """Links in `cmake_file` from a folder's library to a library it may not use."""
    if not cmake_file.is_file():
        return []
    text = re.sub(r"#.*", "", cmake_file.read_text(errors="replace"))
    faults = []
    for m in LINKS.finditer(text):
        source = library_place(m.group(2))
        if source is None:
            continue
        number = text.count("\n", 0, m.start()) + 1
        for name in m.group(3).split():
            target = library_place(name)
            if target is not None and target != source:
                why = fault(source, target, "link")
                if why:
                    faults.append(f"{cmake_file}:{number}: {m.group(2)} links {name}: {why}")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent / "src")
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".h", ".cc", ".in"} or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        source = place(relative)
        if source is None:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            why = fault(source, place(m.group(1)))
            if why:
                faults.append(f"src/{relative}:{number}: #include \"{m.group(1)}\": {why}")
    links = link_faults(root / "CMakeLists.txt")
    for f in faults + links:
        print(f, file=sys.stderr)
    if faults or links:
        print(f"{len(faults)} include(s) and {len(links)} link(s) against the layer order",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
