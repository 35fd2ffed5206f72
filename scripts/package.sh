#!/bin/sh
# Builds the Debian package of the program: build-release/vellumstamper_<version>_<arch>.deb
# Release build with Debian's hardening flags; CPack strips the programs.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS but not CPPFLAGS (_FORTIFY_SOURCE).
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-release -j "${VS_JOBS:-$(nproc)}"
(cd build-release && cpack -G DEB >/dev/null)
ls build-release/*.deb
