#!/usr/bin/env python3
"""Times Pillow on the files bench_readers decodes and prints our time, Pillow's
and the ratio (ours / Pillow: below 1 means we are faster), in two ways:

  warm: many loads in one process (Google Benchmark's median of 5 repetitions;
        Pillow's median of as many loads);
  cold: one load in a fresh process, as "Load new graphic" does it once
        (median over --cold-runs processes on each side).

    python3 bench/compare_readers_pillow.py BUILD_DIR [--repetitions N] [--cold-runs N]

bench_readers writes the three 4000 x 3000 files (PNG, JPEG quality 90, LZW
TIFF) into vs-bench-readers under the temporary folder, or
$VS_BENCH_READERS_DIR, on its first run. Needs python3-pil (Debian's Pillow)
in the python3 that runs this script.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

try:
    from PIL import Image
except ImportError:
    sys.exit("Pillow is missing: install python3-pil (and run this with the system's python3)")

FILES = {"png": "photo.png", "jpeg": "photo.jpg", "tiff_lzw": "photo.tif"}

PILLOW_COLD = """
import sys, time
from PIL import Image
start = time.perf_counter()
with Image.open(sys.argv[1]) as image:
    image.load()
print((time.perf_counter() - start) * 1000.0)
"""


def ours(program, *extra):
    run = subprocess.run([program, "--benchmark_format=json", *extra], check=True, capture_output=True, text=True)
    return json.loads(run.stdout)["benchmarks"]


def pillow_warm(path, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        with Image.open(path) as image:
            image.load()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def pillow_cold(path):
    run = subprocess.run([sys.executable, "-c", PILLOW_COLD, path], check=True, capture_output=True, text=True)
    return float(run.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--cold-runs", type=int, default=9)
    args = parser.parse_args()
    program = os.path.join(args.build_dir, "bench", "bench_readers")
    folder = os.environ.get("VS_BENCH_READERS_DIR") or os.path.join(tempfile.gettempdir(), "vs-bench-readers")

    warm = {}
    for b in ours(program, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"):
        if b.get("aggregate_name") == "median":
            warm[b["run_name"].split("/")[1]] = b["real_time"]

    print(f"Pillow {Image.__version__}; files in {folder}")
    print(f"{'format':<10} {'mode':<5} {'ours ms':>9} {'Pillow ms':>10} {'ratio':>7}")
    for name, file in FILES.items():
        path = os.path.join(folder, file)
        pil = pillow_warm(path, args.repetitions)
        print(f"{name:<10} {'warm':<5} {warm[name]:9.1f} {pil:10.1f} {warm[name] / pil:7.2f}")
        cold_ours = statistics.median(
            ours(program, "--cold", f"--benchmark_filter=^load/{name}(/|$)")[0]["real_time"] for _ in range(args.cold_runs))
        cold_pil = statistics.median(pillow_cold(path) for _ in range(args.cold_runs))
        print(f"{name:<10} {'cold':<5} {cold_ours:9.1f} {cold_pil:10.1f} {cold_ours / cold_pil:7.2f}")


if __name__ == "__main__":
    main()
