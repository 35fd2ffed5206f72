#!/bin/sh
# Stamping one 12 MP picture in each of the newer types: vellumstamp beside
# ImageMagick (convert) and vips, each reading the type and writing it again
# (HEIC, which vellumstamp does not write, goes out as PNG for all three),
# at quality 90 with a 400 x 100 mark in the corner. Prints, per type and
# program, the wall-clock and processor seconds and the peak memory.
# A program that cannot read or write the type says "cannot".
# Usage: bench/compare_modern_formats.sh [BUILD_DIR] [DATA_DIR]
set -eu
build=$(cd "${1:-build}" && pwd)
data=${2:-${TMPDIR:-/tmp}/vs-modern-bench}
mkdir -p "$data"
cd "$data"

if [ ! -f base.png ]; then
    echo "making a 4000 x 3000 base picture..."
    convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -depth 8 base.png
    convert -size 400x100 xc:'#ff2060' mark.png
fi
[ -f in.webp ] || cwebp -quiet -q 90 base.png -o in.webp
[ -f in.heic ] || heif-enc -q 90 base.png -o in.heic > /dev/null
[ -f in.avif ] || avifenc -s 6 --min 6 --max 6 base.png in.avif > /dev/null
[ -f in.jxl ] || cjxl --quiet -d 1 base.png in.jxl
: > empty.ini

# seconds (wall), seconds (user + system), peak resident KiB of one command
run() {
    if /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" > /dev/null 2> err.txt; then
        awk '{ printf "%8.2f s %8.2f s cpu %8d KiB\n", $1, $2 + $3, $4 }' time.txt
    else
        echo "  cannot ($(head -c 80 err.txt | tr '\n' ' '))"
    fi
}

for type in webp heic avif jxl; do
    out=$type
    [ "$type" = heic ] && out=png
    rm -rf out && mkdir -p out
    echo "== $type -> $out"
    printf '  vellumstamp '
    run "$build/cli/vellumstamp" stamp --options empty.ini --no-progress -w mark.png --position top-left \
        --margin 0 --merge 10 --transparency none --quality 90 --format "$out" -o out/ours."$out" in."$type"
    printf '  convert     '
    run convert in."$type" mark.png -geometry +0+0 -composite -quality 90 out/magick."$out"
    printf '  vips        '
    run vips composite2 in."$type" mark.png out/vips."$out"[Q=90] over --x 0 --y 0
done
