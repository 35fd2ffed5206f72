#!/usr/bin/python3
"""Every speed and memory figure of ours beside another tool doing the same
work, and the ratio (ours / theirs: below 1 means we are faster):

    /usr/bin/python3 bench/compare.py [BUILD_DIR] [--rounds N] [--big] [--jpeg-blocks]

Each round runs every case once on our side and once on the other side,
alternately, so both see the same load on a shared machine; the table gives
the median over the rounds. The other side is Pillow (Debian python3-pil,
hence the system's python3), libvips (vips), ImageMagick (composite) and
the bzip2 program. --big also measures the peak memory of stamping and
converting a 16384 x 16384 picture at -j1 and -j2 (several minutes).
--jpeg-blocks measures only the processor time of stamping one 12 MP
camera-like JPEG block by block against jpegtran's lossless copy of it,
and prints the goal (at most 0.6 x jpegtran -copy all) with its ratio.
Generated pictures live under $VS_BENCH_DATA (by default the temporary
folder), never in the repository.
"""

import argparse
import io
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

try:
    from PIL import Image
except ImportError:
    sys.exit("Pillow is missing: install python3-pil and run this with /usr/bin/python3")
Image.MAX_IMAGE_PIXELS = None  # the peak-memory picture is 268 MP on purpose

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def ours(program, pattern, *extra, field=None):
    """{benchmark name: ms per iteration} of one run of the matching benchmarks
    (or, with field, that field of each)."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json", *extra], check=True, capture_output=True, text=True)
        results = json.load(open(out.name))["benchmarks"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    if field:
        return {b["name"]: b.get(field, "") for b in results if b.get("run_type", "iteration") == "iteration"}
    return {b["name"]: b["real_time"] * scale[b["time_unit"]] for b in results
            if b.get("run_type", "iteration") == "iteration"}


def pick(times, prefix):
    """The time of the one benchmark whose name starts with prefix."""
    return next(v for k, v in times.items() if k.startswith(prefix))


def timed(action, seconds=0.3):
    """ms per call, averaged over enough calls to fill `seconds`."""
    action()
    calls, start = 0, time.perf_counter()
    while True:
        action()
        calls += 1
        if time.perf_counter() - start >= seconds:
            return (time.perf_counter() - start) / calls * 1e3


def wall(command, **kw):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return (time.perf_counter() - start) * 1e3


def cpu(command, **kw):
    """Processor ms (user + system) of one run of command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1e3


JPEG_BLOCKS = "stamp one 12 MP camera JPEG by blocks (CPU)"
JPEG_BLOCKS_GOAL = 0.6


def camera_jpeg(data):
    """A 4000 x 3000 camera-like JPEG, as bench/cli_bench_inputs.sh makes them."""
    path = os.path.join(data, "camera.jpg")
    if not os.path.exists(path):
        subprocess.run(["convert", "-size", "4000x3000", "-seed", "7", "plasma:fractal", "-blur", "0x1",
                        "-depth", "8", "-quality", "92", path], check=True)
    return path


def jpeg_blocks(f, cli, mark, photo, out):
    """The built-in mark at 30 % in the bottom-right corner, beside jpegtran's lossless copies."""
    f.add(JPEG_BLOCKS, "ours", cpu([cli, "stamp", "--no-progress", "-j", "1", "-o", out, "--watermark", mark,
                                    "--position", "bottom-right", "--margin", "0", "--merge", "3",
                                    "--transparency", "none", "--cross", "none", photo]))
    f.add(JPEG_BLOCKS, "jpegtran -copy all",
          cpu(["jpegtran", "-copy", "all", "-outfile", os.path.join(out, "jpegtran.jpg"), photo]))
    f.add(JPEG_BLOCKS, "jpegtran -optimize -copy all",
          cpu(["jpegtran", "-optimize", "-copy", "all", "-outfile", os.path.join(out, "jpegtran.jpg"), photo]))


def print_jpeg_blocks_goal(f):
    sides = f.rows[JPEG_BLOCKS]
    mine, theirs = statistics.median(sides["ours"]), statistics.median(sides["jpegtran -copy all"])
    ratio = mine / theirs
    print(f"\ngoal: block stamp CPU <= {JPEG_BLOCKS_GOAL} x jpegtran -copy all: {mine:.1f} ms / {theirs:.1f} ms"
          f" = {ratio:.2f}, {'met' if ratio <= JPEG_BLOCKS_GOAL else 'NOT met'}")


def peak_kib(command):
    run = subprocess.run(["/usr/bin/time", "-f", "%M", *command], check=True, capture_output=True, text=True)
    return int(run.stderr.strip().splitlines()[-1])


class Figures:
    """Times per figure and side, one per round."""

    def __init__(self):
        self.rows = {}

    def add(self, figure, side, ms):
        self.rows.setdefault(figure, {}).setdefault(side, []).append(ms)

    def print(self):
        print(f"{'figure':52} {'ours':>10} {'theirs':>10} {'ratio':>7}  against")
        for figure, sides in self.rows.items():
            mine = statistics.median(sides["ours"])
            for side, times in sides.items():
                if side == "ours":
                    continue
                theirs = statistics.median(times)
                print(f"{figure:52} {mine:10.3f} {theirs:10.3f} {mine / theirs:7.2f}  {side}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--big", action="store_true")
    parser.add_argument("--jpeg-blocks", action="store_true")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench")
    cli = os.path.join(args.build, "cli", "vellumstamp")
    data = os.environ.get("VS_BENCH_DATA") or os.path.join(tempfile.gettempdir(), "vellumstamp-bench")
    os.makedirs(data, exist_ok=True)
    mark = os.path.join(ROOT, "app", "resources", "watermark.bmp")
    magick = "/usr/bin/composite"  # the real program, whatever stands before it on the PATH

    if args.jpeg_blocks:
        camera = camera_jpeg(data)
        out = os.path.join(data, "out-blocks")
        f = Figures()
        for r in range(args.rounds):
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            jpeg_blocks(f, cli, mark, camera, out)
            print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)
        print(f"medians of {args.rounds} rounds, ms\n")
        f.print()
        print_jpeg_blocks_goal(f)
        return

    noise = {s: Image.frombytes("RGB", s, os.urandom(s[0] * s[1] * 3)) for s in [(4000, 3000), (1000, 300)]}
    photo = os.path.join(data, "photo.jpg")
    if not os.path.exists(photo):
        gradient = Image.merge("RGB", (Image.radial_gradient("L").resize((4000, 3000)),
                                       Image.linear_gradient("L").resize((4000, 3000)),
                                       Image.effect_noise((4000, 3000), 40)))
        gradient.save(photo, quality=90)
    readers = os.environ.get("VS_BENCH_READERS_DIR") or os.path.join(tempfile.gettempdir(), "vs-bench-readers")
    keyed = noise[(1000, 300)].copy()
    mask = Image.new("L", keyed.size, 255)
    for y in range(0, 300, 30):
        for x in range(0, 1000, 40):
            if (x // 40 + y // 30) % 2 == 0:
                mask.paste(0, (x, y, x + 40, y + 30))

    def pillow_keyed():
        box = (1500, 1400, 2500, 1700)
        mixed = Image.blend(noise[(4000, 3000)].crop(box), keyed, 0.3)
        noise[(4000, 3000)].paste(mixed, box, mask)

    # 16-bit pictures: noise over a gradient, as a camera's low bits are.
    deep = {"12 MP 16-bit PNG": os.path.join(data, "deep12.png"), "24 MP 16-bit LZW TIFF": os.path.join(data, "deep24.tif")}
    for (name, file), (size, spec) in zip(deep.items(), (("4000x3000", "PNG48:"), ("6000x4000", ""))):
        if not os.path.exists(file):
            subprocess.run(["convert", "-size", size, "gradient:#203040-#e0c0a0", "-seed", "3", "-attenuate", "0.3",
                            "+noise", "Gaussian", "-depth", "16", *(["-compress", "LZW"] if not spec else []),
                            spec + file], check=True)
    sizes = {}

    f = Figures()
    for r in range(args.rounds):
        t = ours(os.path.join(bench, "bench_imaging"),
                 "BM_TurnLeft/4000/3000|BM_TurnRight/4000/3000|BM_Copy/4000/3000|"
                 "BM_Resample/sw:4000/sh:3000/tw:1000/th:750/filter:6/mode:0|"
                 "BM_Resample/sw:1000/sh:300/tw:1920/th:576/filter:6/mode:0")
        f.add("quarter turn left 4000x3000", "ours", pick(t, "BM_TurnLeft/4000/3000"))
        f.add("quarter turn left 4000x3000", "Pillow", timed(lambda: noise[(4000, 3000)].transpose(Image.Transpose.ROTATE_90)))
        f.add("quarter turn right 4000x3000", "ours", pick(t, "BM_TurnRight/4000/3000"))
        f.add("quarter turn right 4000x3000", "Pillow", timed(lambda: noise[(4000, 3000)].transpose(Image.Transpose.ROTATE_270)))
        shrink = pick(t, "BM_Resample/sw:4000")
        enlarge = pick(t, "BM_Resample/sw:1000")
        f.add("Lanczos3 4000x3000 -> 1000x750", "ours", shrink)
        f.add("Lanczos3 4000x3000 -> 1000x750", "Pillow", timed(lambda: noise[(4000, 3000)].resize((1000, 750), Image.Resampling.LANCZOS)))
        f.add("Lanczos3 1000x300 -> 1920x576", "ours", enlarge)
        f.add("Lanczos3 1000x300 -> 1920x576", "Pillow", timed(lambda: noise[(1000, 300)].resize((1920, 576), Image.Resampling.LANCZOS)))

        t = ours(os.path.join(bench, "bench_stamp"), "BM_MergeKeyed|BM_CopyRows")
        f.add("keyed blend 1000x300 into 4000x3000", "ours", t["BM_MergeKeyed"])
        f.add("keyed blend 1000x300 into 4000x3000", "Pillow", timed(pillow_keyed))
        f.add("keyed blend 1000x300 into 4000x3000", "our row copy", t["BM_CopyRows"])

        t = ours(os.path.join(bench, "bench_persist"), "4000x3000|designed")
        for name in ("4000x3000", "designed"):
            f.add(f".wmk load {name}", "ours", pick(t, f"BM_LoadPanel/{name}/"))
            f.add(f".wmk load {name}", "bzip2 -d", pick(t, f"BM_Bzip2Decompress/{name}/"))
            f.add(f".wmk save {name}", "ours", pick(t, f"BM_SavePanel/{name}/"))
            f.add(f".wmk save {name}", "bzip2 -5", pick(t, f"BM_Bzip2Compress/{name}/"))

        t = ours(os.path.join(bench, "bench_readers"), "^load/")
        for name, file in (("png", "photo.png"), ("tiff_lzw", "photo.tif"), ("jpeg", "photo.jpg")):
            path = os.path.join(readers, file)

            def load(path=path):
                with Image.open(path) as image:
                    image.load()
            f.add(f"decode {name} 4000x3000", "ours", pick(t, f"load/{name}"))
            f.add(f"decode {name} 4000x3000", "Pillow", timed(load))

        out = os.path.join(data, "out")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        f.add("stamp one 4000x3000 JPEG (process)", "ours",
              wall([cli, "stamp", "--no-progress", "-j", "1", "-o", out, "--watermark", mark, "--position",
                    "bottom-right", "--margin", "0", "--merge", "3", "--transparency", "none", "--cross",
                    "none", "--quality", "90", photo]))
        f.add("stamp one 4000x3000 JPEG (process)", "ImageMagick",
              wall([magick, "-dissolve", "30", "-gravity", "southeast", "-quality", "90", mark, photo,
                    os.path.join(out, "im.jpg")], env=dict(os.environ, MAGICK_THREAD_LIMIT="1")))
        if shutil.which("vips"):
            f.add("stamp one 4000x3000 JPEG (process)", "vips",
                  wall(["vips", "composite2", photo, mark, os.path.join(out, "vips.jpg[Q=90]"), "over",
                        "--x", "3746", "--y", "2942"], env=dict(os.environ, VIPS_CONCURRENCY="1")))
        jpeg_blocks(f, cli, mark, camera_jpeg(data), out)
        # PNG encoding: our writer (level 6) against Pillow's (zlib level 6), and the sizes.
        t = ours(os.path.join(bench, "bench_readers"), "^encode/png/.*/level:6")
        with Image.open(os.path.join(readers, "photo.png")) as full:
            full.load()
            for w, h in ((1920, 1080), (4000, 3000)):
                part = full.crop((0, 0, w, h))
                part.load()
                f.add(f"encode png {w}x{h}", "ours", pick(t, f"encode/png/{w}x{h}/level:6"))
                f.add(f"encode png {w}x{h}", "Pillow", timed(lambda: part.save(io.BytesIO(), "PNG")))
                if r == 0:
                    saved = io.BytesIO()
                    part.save(saved, "PNG")
                    sizes[f"encode png {w}x{h}"] = saved.tell()

        # 16-bit pictures stamped as the 8-bit ones are, against ImageMagick.
        for name, file in deep.items():
            f.add(f"stamp one {name} (process)", "ours",
                  wall([cli, "stamp", "--no-progress", "-j", "1", "-o", out, "--watermark", mark, "--position",
                        "bottom-right", "--margin", "0", "--merge", "3", "--transparency", "none", "--cross",
                        "none", file]))
            f.add(f"stamp one {name} (process)", "ImageMagick",
                  wall([magick, "-dissolve", "30", "-gravity", "southeast", mark, file,
                        os.path.join(out, "im" + os.path.splitext(file)[1])],
                       env=dict(os.environ, MAGICK_THREAD_LIMIT="1")))
        print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)

    print(f"medians of {args.rounds} rounds, ms; Pillow {Image.__version__}\n")
    f.print()
    print_jpeg_blocks_goal(f)
    if sizes:
        labels = ours(os.path.join(bench, "bench_readers"), "^encode/png/.*/level:6", field="label")
        for figure, theirs in sizes.items():
            mine = int(pick(labels, figure.replace("encode png ", "encode/png/") + "/").split()[0])
            print(f"{figure + ' (bytes)':52} {mine:10d} {theirs:10d} {mine / theirs:7.2f}  Pillow")

    big = [("4000x3000", photo)]
    if args.big:
        path = os.path.join(data, "big.jpg")
        if not os.path.exists(path):
            Image.open(photo).resize((16384, 16384)).save(path, quality=85)
        big.append(("16384x16384", path))
    formats = ("bmp", "png", "tif")
    header = "".join(f"{'stamp -j1 ' + f:>15}" for f in formats)
    print(f"\n{'peak memory (MiB)':24} {'decoded':>8} {'stamp -j1':>10} {'stamp -j2':>10}{header} {'convert':>8}")
    for label, path in big:
        w, h = Image.open(path).size
        out = os.path.join(data, "peak")
        runs = []
        for jobs, inputs in ((1, [path]), (2, [path, path + ".copy.jpg"])):
            shutil.copyfile(path, path + ".copy.jpg")
            shutil.rmtree(out, ignore_errors=True)
            runs.append(peak_kib([cli, "stamp", "--no-progress", "-j", str(jobs), "-o", out, *inputs]) / 1024)
        # The lossless types are written as they are encoded, beside the picture.
        for f in formats:
            shutil.rmtree(out, ignore_errors=True)
            runs.append(peak_kib([cli, "stamp", "--no-progress", "-o", out, "--format", f, path]) / 1024)
        shutil.rmtree(out, ignore_errors=True)
        runs.append(peak_kib([cli, "convert", "--force", path, os.path.join(data, "peak.jpg")]) / 1024)
        cells = "".join(f"{r:15.0f}" for r in runs[2:-1])
        print(f"{label:24} {w * h * 3 / 2**20:8.0f} {runs[0]:10.0f} {runs[1]:10.0f}{cells} {runs[-1]:8.0f}")


if __name__ == "__main__":
    main()
