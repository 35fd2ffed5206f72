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
folders=()
for folder in "$@"; do folders+=("$(realpath "$folder")"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen

# Pictures made here, so the check needs no fixtures of its own.
cd "$work/in"
convert -size 301x203 plasma:fractal -seed 7 made-420.jpg 2>/dev/null || convert -size 301x203 gradient:red-blue made-420.jpg
convert made-420.jpg -sampling-factor 1x1 -quality 95 made-444.jpg
exiftool -q -overwrite_original -Orientation#=6 -Artist=Someone -XMP-dc:Title=Made -IPTC:Keywords=mark made-420.jpg
# Every name its own, so that a stamp into one format writes them all.
convert made-444.jpg made-8.png
# 16-bit samples that are not bytes x 257 (blurred at 16 bits), else
# ImageMagick writes the PNGs with 8.
convert made-444.jpg -depth 16 -blur 0x1.5 -define png:bit-depth=16 made-16.png
convert made-16.png -alpha set -channel A -fx 'j/h' +channel -define png:bit-depth=16 made-16-alpha.png
convert made-444.jpg made-8-tiff.tif
convert made-16.png made-16-tiff.tif
convert made-16-alpha.png -compress zip made-16-turned.tif
exiftool -q -overwrite_original -Orientation#=6 made-16-turned.tif
convert made-444.jpg made-bmp.bmp
convert made-444.jpg made-gif.gif
convert made-444.jpg made-webp.webp 2>/dev/null || true
convert made-444.jpg -alpha set -channel A -fx 'i/w' made-alpha.png
for folder in "${folders[@]}"; do
  find "$folder" -maxdepth 2 -type f ! -name '*.md' ! -name '*.tsv' ! -name '*.txt' ! -name '*.ref.*' \
    -size -8M -exec cp -n -t "$work/in" {} + 2>/dev/null || true
done
cd "$work"
echo "pictures: $(ls "$work/in" | wc -l)"

same=0
differ=0
run() { # name, then the command's arguments after the binary
  local label=$1 side bin file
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
  # Pictures are stamped side by side, so their messages come in any order.
  if ! diff -q <(sort "$work/err-old") <(sort "$work/err-new") >/dev/null; then
    echo "messages differ: $label"
    diff <(sort "$work/err-old") <(sort "$work/err-new") | head -5
  fi
  missing=$(diff <(cd "$work/out-old" && find . -type f | sort) <(cd "$work/out-new" && find . -type f | sort) || true)
  [ -z "$missing" ] || echo "files differ: $label: $missing"
}

in="$work/in"
run "stamp" stamp -j 1 -o . "$in"
run "stamp to PNG, tiled, crossed" stamp -j 1 -o . --format png --position tile --scale 20 --merge 6 --cross both "$in"
run "stamp to JPEG q80" stamp -j 1 -o . --format jpg -q 80 --position bottom-right --margin 3% "$in"
run "stamp to TIFF, key auto" stamp -j 1 -o . --format tif --transparency auto --position centre "$in"
run "stamp to BMP" stamp -j 1 -o . --format bmp --filter lanczos3 --scale 35 "$in"
run "stamp a text mark, stripped" stamp -j 1 -o . --strip --text "(c) 2026" --outline 000000 --position top-right "$in"
for file in "$in"/*; do
  name=$(basename "$file")
  run "convert $name" convert "$file" "$name.png"
  run "convert $name to JPEG" convert "$file" "$name.jpg"
  run "resize $name" resize --filter mitchell --size 97x61 "$file" "$name.tif"
  run "turn $name" turn left "$file" "$name.bmp"
done
echo "identical: $same; different: $differ"
[ "$differ" -eq 0 ]
