#!/usr/bin/env bash
# Sets up the machine, builds, and starts BRENK.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec ./build/src/brenk-desktop
