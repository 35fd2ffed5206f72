#!/bin/sh
# Sets up the machine, checks the formatting, builds and runs every test under
# a virtual X server, then again with AddressSanitizer and
# UndefinedBehaviorSanitizer. A test that fails fails the run: the desktop
# tests wait on the events themselves, so a failure is a finding.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-format.sh
jobs="$(nproc)"

./scripts/build.sh build -DVS_BUILD_TESTS=ON -DVS_BUILD_BENCH=ON
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${VS_SKIP_SANITIZERS:-0}" != "1" ]; then
  ./scripts/build.sh build-asan -DVS_SANITIZE=ON -DVS_BUILD_TESTS=ON -DVS_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi
