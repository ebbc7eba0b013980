#!/usr/bin/env bash
# Builds a release build and its Debian package into build-release/ (or $BRENK_BUILD_DIR); prints
# the package's path. BRENK_JOBS limits the build's parallel jobs; extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BRENK_BUILD_DIR:-build-release}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENK_BUILD_TESTS=OFF \
  -DBRENK_BUILD_BENCH=OFF "$@" >/dev/null
ninja -C "$dir" ${BRENK_JOBS:+-j"$BRENK_JOBS"}
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/brenk-desktop_*.deb
