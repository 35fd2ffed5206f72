#!/bin/sh
# Sets up the machine, builds and starts the desktop program.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF
if [ -z "${DISPLAY:-}" ]; then
  echo "vellumstamper: no X11 display (DISPLAY is not set); run it inside an X11 or XWayland desktop session" >&2
  exit 1
fi
exec ./build/app/vellumstamper
