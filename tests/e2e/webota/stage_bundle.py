#!/usr/bin/env python3
"""Puts a web folder into a web-bundle root as a staged bundle, as the update check leaves it:
"b/<id>" with the files and the manifest copy. Prints the bundle id.

usage: stage_bundle.py WEB_DIR ROOT BUILT_AT COMMIT [PATH=FILE ...]
Each PATH=FILE replaces (or adds) one file of the bundle."""
import hashlib
import json
import pathlib
import shutil
import sys


def main():
    web, root, built_at, commit = sys.argv[1:5]
    bundle_id = f"{int(built_at)}-{commit[:9]}"
    folder = pathlib.Path(root) / "b" / bundle_id
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(web, folder)
    for spec in sys.argv[5:]:
        path, source = spec.split("=", 1)
        shutil.copyfile(source, folder / path)
    version = json.loads((folder / "version.json").read_text())
    version.update(commit=commit, builtAt=int(built_at))
    (folder / "version.json").write_text(json.dumps(version))
    files = {}
    for f in sorted(p for p in folder.rglob("*") if p.is_file()):
        data = f.read_bytes()
        files[f.relative_to(folder).as_posix()] = {"h": hashlib.sha256(data).hexdigest(), "s": len(data)}
    manifest = {"v": 1, "commit": commit, "builtAt": int(built_at), "minShell": "1.2.0", "files": files}
    (folder / ".brenk-manifest.json").write_text(json.dumps(manifest, separators=(",", ":")))
    print(bundle_id)


main()
