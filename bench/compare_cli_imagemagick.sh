#!/bin/sh
# Stamps photo-sized JPEGs with vellumstamp and with ImageMagick's composite,
# one picture at a time and two at a time, and prints pictures per second
# and the ratio:
#
#   bench/compare_cli_imagemagick.sh [count] [build-dir]
#
# count: pictures (default 200); build-dir: where vellumstamp was built
# (default build). The generated pictures (4000 x 3000 JPEGs, made once and
# kept) and the outputs live in $VS_BENCH_DATA, by default a folder under
# the system's temporary folder, never in the repository.
#
# Both tools do the same work on the same files: decode, blend the built-in
# watermark at 30 % into the bottom-right corner, encode as JPEG of quality
# 90. ImageMagick runs one process per picture, as scripts call it, limited
# to one thread each so that "-j 2" means two pictures at a time for both.
set -eu
cd "$(dirname "$0")/.."
count="${1:-200}"
build="${2:-build}"
data="${VS_BENCH_DATA:-${TMPDIR:-/tmp}/vellumstamp-bench}"
cli="$PWD/$build/cli/vellumstamp"
mark="$PWD/app/resources/watermark.bmp"

command -v composite >/dev/null || { echo "needs ImageMagick (Debian: imagemagick)" >&2; exit 1; }
[ -x "$cli" ] || { echo "build vellumstamp first: $cli" >&2; exit 1; }

mkdir -p "$data/in"
cd "$data"
if [ ! -f base.jpg ]; then
    echo "making a 4000 x 3000 base picture..."
    convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -depth 8 -quality 92 base.jpg
fi
i=0
while [ "$i" -lt "$count" ]; do
    f=$(printf 'in/photo-%03d.jpg' "$i")
    # Each picture differs: the base rolled by a different amount.
    [ -f "$f" ] || convert base.jpg -roll "+$((i * 37))+$((i * 23))" -quality 92 "$f"
    i=$((i + 1))
done
ls in/photo-*.jpg | head -n "$count" > list.txt
: > empty.ini

# Runs a command, prints its wall-clock seconds.
seconds() {
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' 
}

run_cli() {
    rm -rf out-cli && mkdir out-cli
    xargs "$cli" stamp --no-progress -j "$1" -o out-cli --options empty.ini --watermark "$mark" \
        --position bottom-right --margin 0 --merge 3 --transparency none --cross none --quality 90 < list.txt
}

run_im() {
    rm -rf out-im && mkdir out-im
    MAGICK_THREAD_LIMIT=1 xargs -P "$1" -I{} sh -c \
        'composite -dissolve 30 -gravity southeast -quality 90 "$0" "$1" "out-im/$(basename "$1")"' "$mark" {} < list.txt
}

printf '%-28s %10s %10s\n' "$count pictures 4000 x 3000" "seconds" "pictures/s"
for jobs in 1 2; do
    t_cli=$(seconds run_cli "$jobs")
    t_im=$(seconds run_im "$jobs")
    r_cli=$(awk -v n="$count" -v t="$t_cli" 'BEGIN { print n / t }')
    r_im=$(awk -v n="$count" -v t="$t_im" 'BEGIN { print n / t }')
    printf '%-28s %10.1f %10.2f\n' "vellumstamp -j $jobs" "$t_cli" "$r_cli"
    printf '%-28s %10.1f %10.2f\n' "ImageMagick composite -j $jobs" "$t_im" "$r_im"
    printf '%-28s %10s %10.2f\n' "ratio (vellumstamp / IM)" "" "$(awk -v a="$r_cli" -v b="$r_im" 'BEGIN { print a / b }')"
done
