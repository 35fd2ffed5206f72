#!/bin/sh
# Makes the README's pictures of both windows under a virtual X server:
# docs/main-window.png and docs/options-window.png.
set -eu
cd "$(dirname "$0")/.."
dir="${1:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target main-screenshot options-screenshot
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$dir/tools/main-screenshot/main-screenshot" "$PWD/docs/main-window.png"
./scripts/screenshot-options.sh "$PWD/docs/options-window.png" "$dir" >/dev/null
echo docs/main-window.png docs/options-window.png
