#!/usr/bin/python3
"""Times our resampler and quarter turns against Pillow on the same sizes.

usage: bench/compare_pillow.py <build dir>/bench/bench_imaging [--rounds N]

Needs Debian's python3-pil (hence the system python3). Each round runs every
case once in our benchmark program and once in Pillow, alternately, so both
see the same load on the machine; the best time of the rounds counts. Prints
our time / Pillow's time per case, and for the turns also our turn / our
plain copy of the same bitmap.
"""

import argparse
import json
import os
import subprocess
import sys
import time

try:
    from PIL import Image
except ImportError:
    sys.exit("Pillow is missing: install python3-pil and run this with the system's python3")

# Our filter, Pillow's nearest filter, source and target sizes.
RESAMPLE_CASES = [
    ("Lanczos3", "LANCZOS", (4000, 3000), (1000, 750)),
    ("Mitchell", "BICUBIC", (4000, 3000), (1000, 750)),
    ("Bell", "BILINEAR", (254, 58), (1016, 232)),
    ("B-Spline", "BOX", (1000, 300), (1920, 576)),
    ("B-Spline", "BICUBIC", (1000, 300), (1920, 576)),  # the same support width (2)
]
TURN_SIZES = [(4000, 3000), (1000, 300)]
FILTER_INDEX = {"Lanczos3": 6, "Mitchell": 7, "Bell": 4, "B-Spline": 5}


def bench_name(case):
    ours, _, (sw, sh), (tw, th) = case
    return (f"BM_Resample/sw:{sw}/sh:{sh}/tw:{tw}/th:{th}/filter:{FILTER_INDEX[ours]}/mode:0/real_time")


def run_ours(program):
    """One run of every case; returns {benchmark name: milliseconds per iteration}."""
    names = sorted({bench_name(c) for c in RESAMPLE_CASES})
    pattern = "^(" + "|".join(n.replace("/real_time", "") for n in names) + "|BM_TurnLeft|BM_TurnRight|BM_Copy)"
    out = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        times[b["name"]] = b["real_time"] * scale
    return times


def best_of(action, seconds=0.3):
    """Milliseconds per call, averaged over enough calls to fill `seconds`."""
    action()
    calls, start = 0, time.perf_counter()
    while True:
        action()
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return elapsed / calls * 1e3


def run_pillow(images):
    times = {}
    for ours, pillow, size, target in RESAMPLE_CASES:
        im = images[size]
        f = getattr(Image.Resampling, pillow)
        times[(ours, pillow)] = best_of(lambda: im.resize(target, f))
    for size in TURN_SIZES:
        im = images[size]
        times[("left", size)] = best_of(lambda: im.transpose(Image.Transpose.ROTATE_90))
        times[("right", size)] = best_of(lambda: im.transpose(Image.Transpose.ROTATE_270))
        times[("copy", size)] = best_of(lambda: im.copy())
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="the bench_imaging program")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    sizes = {c[2] for c in RESAMPLE_CASES} | set(TURN_SIZES)
    images = {s: Image.frombytes("RGB", s, os.urandom(s[0] * s[1] * 3)) for s in sizes}

    ours, theirs = {}, {}
    for r in range(args.rounds):
        for k, v in run_ours(args.program).items():
            ours[k] = min(v, ours.get(k, float("inf")))
        for k, v in run_pillow(images).items():
            theirs[k] = min(v, theirs.get(k, float("inf")))
        print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)

    print(f"Pillow {Image.__version__}; best of {args.rounds} rounds; times in ms\n")
    print(f"{'case':44} {'ours':>9} {'Pillow':>9} {'ours/Pillow':>12}")
    for case in RESAMPLE_CASES:
        name, pillow, (sw, sh), (tw, th) = case
        mine, other = ours[bench_name(case)], theirs[(name, pillow)]
        label = f"{sw}x{sh} -> {tw}x{th} {name} / {pillow}"
        print(f"{label:44} {mine:9.2f} {other:9.2f} {mine / other:12.2f}")

    print(f"\n{'turn':22} {'ours':>9} {'our copy':>9} {'turn/copy':>10} {'Pillow':>9} {'ours/Pillow':>12}")
    for w, h in TURN_SIZES:
        copy = ours[f"BM_Copy/{w}/{h}/real_time"]
        for side, bench in (("left", "BM_TurnLeft"), ("right", "BM_TurnRight")):
            mine = ours[f"{bench}/{w}/{h}/real_time"]
            other = theirs[(side, (w, h))]
            label = f"{w}x{h} {side}"
            print(f"{label:22} {mine:9.3f} {copy:9.3f} {mine / copy:10.2f} {other:9.3f} {mine / other:12.2f}")
        print(f"{'':22} {'Pillow copy':>30} {theirs[('copy', (w, h))]:9.3f}")


if __name__ == "__main__":
    main()
