#!/usr/bin/env bash
# Configures and builds into build/ (or $BRENK_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BRENK_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${BRENK_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
ninja -C "$dir"
