#!/usr/bin/env python3
"""Fails on any #include "..." under src/ that runs against the folder order of the README.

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


def fault(source, target):
    """Why `source` may not include `target`, or None."""
    if target is None:
        return "names no folder of the layer order"
    (s_layer, s_backend), (t_layer, t_backend) = source, target
    if ORDER.index(t_layer) > ORDER.index(s_layer):
        return f"{s_layer} may not include the higher folder {t_layer}"
    # The layer itself and the entry point pick a backend; nothing else reaches into one.
    if t_backend and s_layer != "main" and (s_layer != t_layer or s_backend not in (None, t_backend)):
        where = f"the {s_layer}/{s_backend} backend" if s_layer == t_layer else s_layer
        return f"the {t_layer}/{t_backend} backend is included from {where}"
    return None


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
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
