#!/bin/sh
# JPEG to JPEG batch: vellumstamp changing only the blocks the mark touches
# (its default), vellumstamp re-encoding whole pictures (--quality 90),
# libvips and ImageMagick, one picture at a time and two at a time, rounds
# interleaved so that a busy machine weighs on every tool alike. Prints
# pictures per second, processor seconds per picture and the outputs' size:
#
#   bench/compare_jpeg_blocks.sh [count] [build-dir]
#
# count: pictures (default 40); build-dir: where vellumstamp was built
# (default build). The 4000 x 3000 (12 MP) pictures are made once and kept
# in $VS_BENCH_DATA, by default a folder under the system's temporary
# folder, never in the repository. Each tool blends the built-in watermark
# at 30 % into the bottom-right corner; vips and ImageMagick encode at
# quality 90 and run one thread per process.
set -eu
cd "$(dirname "$0")/.."
count="${1:-40}"
build="${2:-build}"
data="${VS_BENCH_DATA:-${TMPDIR:-/tmp}/vellumstamp-bench}"
cli="$PWD/$build/cli/vellumstamp"
mark="$PWD/app/resources/watermark.bmp"

for tool in vips composite convert; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: libvips-tools, imagemagick)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "build vellumstamp first: $cli" >&2; exit 1; }

. "$PWD/bench/cli_bench_inputs.sh"
make_inputs
# The mark at 30 % as alpha, for vips's "over"; placed at the bottom-right corner.
[ -f mark30.png ] || convert "$mark" -alpha set -channel A -evaluate set 30% +channel mark30.png
mw=$(identify -format %w "$mark")
mh=$(identify -format %h "$mark")

cli_run() { # jobs folder [extra options]
    jobs=$1 out=$2
    shift 2
    rm -rf "$out" && mkdir "$out"
    xargs "$cli" stamp --no-progress -j "$jobs" -o "$out" --options empty.ini --watermark "$mark" \
        --position bottom-right --margin 0 --merge 3 --transparency none --cross none "$@" < list.txt
}
run_blocks() { cli_run "$1" out-blocks; }
run_full() { cli_run "$1" out-full --quality 90; }
run_vips() {
    rm -rf out-vips && mkdir out-vips
    VIPS_CONCURRENCY=1 xargs -P "$1" -I{} sh -c \
        'vips composite2 "$1" "$0" "out-vips/$(basename "$1")[Q=90]" over --x '$((4000 - mw))' --y '$((3000 - mh)) \
        mark30.png {} < list.txt
}
run_im() {
    rm -rf out-im && mkdir out-im
    MAGICK_THREAD_LIMIT=1 xargs -P "$1" -I{} sh -c \
        'composite -dissolve 30 -gravity southeast -quality 90 "$0" "$1" "out-im/$(basename "$1")"' "$mark" {} < list.txt
}
size() { du -sk "$1" | awk '{ print $1 }'; }

printf '%-26s %9s %11s %15s %12s\n' "$count x 12 MP JPEG" "seconds" "pictures/s" "CPU s/picture" "output KiB"
printf '%-26s %9s %11s %15s %12s\n' "inputs" "" "" "" "$(size in)"
for jobs in 1 2; do
    for tool in blocks full vips im; do
        m=$(measure "run_$tool" "$jobs")
        echo "$m $(size "out-$tool")" | awk -v n="$count" -v name="$tool -j $jobs" '{
            printf "%-26s %9.1f %11.2f %15.3f %12d\n", name, $1, n / $1, $2 / n, $3 }'
    done
done
