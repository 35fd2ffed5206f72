#!/usr/bin/env python3
"""Times Pillow on the files bench_readers decodes and prints our time, Pillow's
and the ratio (ours / Pillow: below 1 means we are faster).

    python3 bench/compare_readers_pillow.py BUILD_DIR [--repetitions N]

Runs BUILD_DIR/bench/bench_readers first (it writes the three 4000 x 3000 files
into vs-bench-readers under the temporary folder, or $VS_BENCH_READERS_DIR),
then loads each file with Pillow as often, the same way: open and decode.
Needs python3-pil (Debian's Pillow).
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


def pillow_ms(path, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        with Image.open(path) as image:
            image.load()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times), min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--repetitions", type=int, default=15)
    args = parser.parse_args()

    program = os.path.join(args.build_dir, "bench", "bench_readers")
    run = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True)
    report = json.loads(run.stdout)
    ours = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
            ours[b["run_name"]] = (b["real_time"], b["label"])

    folder = os.environ.get("VS_BENCH_READERS_DIR") or os.path.join(tempfile.gettempdir(), "vs-bench-readers")
    print(f"Pillow {Image.__version__}; files in {folder}")
    print(f"{'format':<10} {'ours ms':>9} {'Pillow ms':>10} {'ratio':>7}")
    for name, (ms, label) in sorted(ours.items()):
        path = label if label else os.path.join(folder, name)
        pil, _ = pillow_ms(path, args.repetitions)
        print(f"{name.split('/')[-1]:<10} {ms:9.1f} {pil:10.1f} {ms / pil:7.2f}")


if __name__ == "__main__":
    main()
