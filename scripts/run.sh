#!/bin/sh
# Sets up the machine, builds and starts the desktop program.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF
exec ./build/app/vellumstamper
