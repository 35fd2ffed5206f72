#!/bin/bash
# Byte-identity check between two builds of vellumstamp: every picture of the
# given folders (plus a set made here with ImageMagick and exiftool: JPEG
# 4:2:0 and 4:4:4 with EXIF, 8- and 16-bit PNG and TIFF, BMP, GIF, WebP) goes
# through the same commands with both, and the outputs are compared byte for
# byte. Usage: tools/compare-outputs.sh OLD_VELLUMSTAMP NEW_VELLUMSTAMP [FOLDER...]
set -eu
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen

# Pictures made here, so the check needs no fixtures of its own.
cd "$work/in"
convert -size 301x203 plasma:fractal -seed 7 made-420.jpg 2>/dev/null || convert -size 301x203 gradient:red-blue made-420.jpg
convert made-420.jpg -sampling-factor 1x1 -quality 95 made-444.jpg
exiftool -q -overwrite_original -Orientation#=6 -Artist=Someone -XMP-dc:Title=Made -IPTC:Keywords=mark made-420.jpg
convert made-444.jpg made-8.png
convert made-444.jpg -depth 16 made-16.png
convert made-444.jpg made-8.tif
convert made-444.jpg -depth 16 made-16.tif
convert made-444.jpg made.bmp
convert made-444.jpg made.gif
convert made-444.jpg made.webp 2>/dev/null || true
convert made-444.jpg -alpha set -channel A -fx 'i/w' made-alpha.png
for folder in "$@"; do
  find "$folder" -maxdepth 2 -type f ! -name '*.md' ! -name '*.tsv' ! -name '*.txt' -size -8M \
    -exec cp -n -t "$work/in" {} + 2>/dev/null || true
done
cd "$work"

same=0
differ=0
run() { # name, then the command's arguments after the binary
  label=$1
  shift
  for side in old new; do
    rm -rf "$work/out-$side"
    mkdir -p "$work/out-$side"
    bin=$old
    [ "$side" = new ] && bin=$new
    (cd "$work/out-$side" && "$bin" "$@" >/dev/null 2>"$work/err-$side" || true)
  done
  for file in $(cd "$work/out-old" && find . -type f | sort); do
    if cmp -s "$work/out-old/$file" "$work/out-new/$file"; then
      same=$((same + 1))
    else
      differ=$((differ + 1))
      echo "differs: $label $file"
    fi
  done
  # A batch works on several pictures at once: its lines come in any order.
  if ! diff -q <(sort "$work/err-old") <(sort "$work/err-new") >/dev/null; then
    echo "messages differ: $label"
    diff <(sort "$work/err-old") <(sort "$work/err-new") | head -5
  fi
  missing=$(diff <(cd "$work/out-old" && find . -type f | sort) <(cd "$work/out-new" && find . -type f | sort) || true)
  [ -z "$missing" ] || echo "files differ: $label: $missing"
}

in="$work/in"
run "stamp" stamp -o . "$in"
run "stamp to PNG, tiled, crossed" stamp -o . --format png --position tile --scale 20 --merge 6 --cross both "$in"
run "stamp to JPEG q80" stamp -o . --format jpg -q 80 --position bottom-right --margin 3% "$in"
run "stamp to TIFF, key auto" stamp -o . --format tif --transparency auto --position centre "$in"
run "stamp to BMP" stamp -o . --format bmp --filter lanczos3 --scale 35 "$in"
run "stamp a text mark, stripped" stamp -o . --strip --text "(c) 2026" --outline 000000 --position top-right "$in"
for file in "$in"/*; do
  name=$(basename "$file")
  run "convert $name" convert "$file" "$name.png"
  run "convert $name to JPEG" convert "$file" "$name.jpg"
  run "resize $name" resize --filter mitchell --size 97x61 "$file" "$name.tif"
  run "turn $name" turn left "$file" "$name.bmp"
done
echo "identical: $same; different: $differ"
[ "$differ" -eq 0 ]
