#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test (unit and end-to-end), then the unit tests once
# more built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Includes against the folder order fail before anything is built.
python3 scripts/check_layers.py
bash scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

# Unit tests only, in a build folder of their own: no window backend, no benchmarks, unoptimised
# (quick to build).
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
BRENK_BUILD_TYPE=Debug BRENK_BUILD_DIR=build-sanitize bash scripts/build.sh -DBRENK_SANITIZE=ON -DBRENK_BUILD_GTK=OFF \
  -DBRENK_BUILD_BENCH=OFF -DBRENK_ALLOW_DEV_ORIGIN=OFF "${launcher[@]}"
# Full stacks through the system's libraries (built without frame pointers), so that leak
# suppressions can name the library function that made an allocation.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
./build-sanitize/tests/brenk_unit_tests --gtest_brief=1
