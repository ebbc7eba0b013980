#!/usr/bin/env bash
# Process start to the main window's first finished load, for brenk-desktop and for a minimal
# WebKitGTK program serving the same page from a custom scheme. Median of N runs under Xvfb.
# Usage: bench/startup/startup.sh <build folder> [runs]
set -euo pipefail
build=$(cd "$1" && pwd) runs=${2:-9}
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/e2e/lib.sh"
run_in_xvfb "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: milliseconds from launch to the load-finished line on stderr.
measure() {
  local fifo="$work/fifo" start end pid
  rm -f "$fifo" && mkfifo "$fifo"
  start=$(date +%s%N)
  "$@" 2>"$fifo" >/dev/null &
  pid=$!
  while IFS= read -r line; do
    if [[ $line == "brenk: load finished"* ]]; then break; fi
  done <"$fifo"
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# One home for all runs, warmed by a first run of each that is not counted (font caches).
export HOME="$work/home"
mkdir -p "$HOME"
BRENK_LOAD_MARK=1 measure "$build/src/brenk-desktop" >/dev/null
measure "$build/bench/startup/brenk_bench_minimal_webview" "$build/web-dist" >/dev/null
program_runs=() minimal_runs=()
for i in $(seq 1 "$runs"); do
  program_runs+=("$(BRENK_LOAD_MARK=1 measure "$build/src/brenk-desktop")")
  minimal_runs+=("$(measure "$build/bench/startup/brenk_bench_minimal_webview" "$build/web-dist")")
done
p=$(printf '%s\n' "${program_runs[@]}" | median)
m=$(printf '%s\n' "${minimal_runs[@]}" | median)
echo "brenk-desktop: ${program_runs[*]} ms -> median $p ms"
echo "minimal WebKitGTK: ${minimal_runs[*]} ms -> median $m ms"
awk -v p="$p" -v m="$m" 'BEGIN {printf "ratio brenk-desktop / minimal: %.2f\n", p / m}'
