#!/bin/sh
# Builds the options-screenshot tool and takes a picture of the options window
# under a virtual X server: scripts/screenshot-options.sh [output.png] [build-dir]
set -eu
cd "$(dirname "$0")/.."
out="${1:-options-window.png}"
dir="${2:-build}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target options-screenshot
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$dir/tools/options-screenshot/options-screenshot" "$out"
echo "$out"
