#!/usr/bin/env bash
# Sets up the machine, builds, and starts BRENK.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The program a user starts never treats the development origin as its own page.
bash scripts/build.sh -DBRENK_ALLOW_DEV_ORIGIN=OFF
exec ./build/src/brenk-desktop
