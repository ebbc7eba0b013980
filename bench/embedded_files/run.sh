#!/usr/bin/env bash
# Embedded web files, end to end on a synthetic folder of the real one's shape (1,242 files,
# about 67 MB): the packer command and assembling its output, get on every file against
# `brotli -d` and a one-shot decode of the same streams.
# Usage: bench/embedded_files/run.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/brenk-bench-embedded}
bench=$build/bench/embedded_files/bench_embedded_files
packer=$build/tools/pack_web/brenk_pack_web
quality=${BRENK_WEB_QUALITY:-6}
mkdir -p "$work"
rm -rf "$work/streams" "$work/out"
mkdir -p "$work/out"

seconds() { python3 -c 'import sys,time; print(f"{time.time():.3f}")'; }

# Makes the folder when missing, dumps the stored streams, runs the in-process benchmarks.
"$bench" --tree "$work/tree" --quality "$quality" --dump-streams "$work/streams" \
  --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null

t0=$(seconds)
"$packer" --input "$work/tree" --blob "$work/out/web_files.bin" --asm "$work/out/web_files.S" --quality "$quality"
t1=$(seconds)
cc -c "$work/out/web_files.S" -o "$work/out/web_files.o"
t2=$(seconds)

# The command line decodes every stream in one process, writing the files next to them.
files=("$work"/streams/*.br)
t3=$(seconds)
brotli -d -f -j "${files[@]}"
t4=$(seconds)

python3 - "$work/bench.json" "$t0" "$t1" "$t2" "$t3" "$t4" "$work/out/web_files.o" <<'PY'
import json, os, sys
data = json.load(open(sys.argv[1]))
t0, t1, t2, t3, t4 = map(float, sys.argv[2:7])
ms = {b["name"].split("/")[0]: b["real_time"] for b in data["benchmarks"]}
print(f"packer command:          {t1 - t0:8.2f} s")
print(f"assembling the .S:       {t2 - t1:8.2f} s  (object {os.path.getsize(sys.argv[7]) / 1e6:.1f} MB)")
print(f"get every file:          {ms['BM_GetEveryFile']:8.1f} ms")
print(f"one-shot decode, all:    {ms['BM_OneShotDecodeEveryFile']:8.1f} ms")
print(f"brotli -d, all:          {(t4 - t3) * 1000:8.1f} ms")
print(f"get / one-shot:          {ms['BM_GetEveryFile'] / ms['BM_OneShotDecodeEveryFile']:8.2f}")
print(f"get / brotli -d:         {ms['BM_GetEveryFile'] / ((t4 - t3) * 1000):8.2f}")
print(f"get largest file:        {ms['BM_GetLargestFile']:8.2f} ms")
print(f"lookup of a missing key: {ms['BM_LookupMissingKey']:8.1f} ns")
PY
