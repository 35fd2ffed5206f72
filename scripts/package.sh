#!/bin/sh
# Builds the Debian package of the program: build-release/vellumstamper_<version>_<arch>.deb
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-release
(cd build-release && cpack -G DEB)
ls build-release/*.deb
