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

. "$PWD/bench/cli_bench_inputs.sh"
make_inputs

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

printf '%-32s %9s %11s %15s\n' "$count pictures, 4000 x 3000" "seconds" "pictures/s" "CPU s/picture"
for jobs in 1 2; do
    cli_m=$(measure run_cli "$jobs")
    im_m=$(measure run_im "$jobs")
    echo "$cli_m $im_m" | awk -v n="$count" -v j="$jobs" '{
        rc = n / $1; ri = n / $3
        printf "%-32s %9.1f %11.2f %15.3f\n", "vellumstamp -j " j, $1, rc, $2 / n
        printf "%-32s %9.1f %11.2f %15.3f\n", "ImageMagick composite -j " j, $3, ri, $4 / n
        printf "%-32s %9s %11.2f %15.2f\n", "vellumstamp ahead by (times)", "", rc / ri, ($4 / n) / ($2 / n)
    }'
done
