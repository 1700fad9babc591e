#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the normal build (with the
# layering check); the same suite under AddressSanitizer and UndefinedBehaviorSanitizer; the tests
# that run threads against local servers under ThreadSanitizer; the core tests with the plain
# fallback of every SIMD scan; and each fuzz target for 20 seconds on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/setup-deps.sh

echo "== normal build"
scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 300

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DCORVENNA_ASAN=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --timeout 600 -LE package

echo "== ThreadSanitizer (the threaded tests)"
BUILD_DIR=build-tsan scripts/build.sh -DCORVENNA_TSAN=ON -DCORVENNA_BUILD_GUI=OFF
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp die_after_fork=0 halt_on_error=0" \
  ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --timeout 600 -L threaded

echo "== plain scans instead of SSE2 (as a build for another processor): the core tests"
BUILD_DIR=build-portable BUILD_TARGET=core_tests scripts/build.sh -DCORVENNA_PORTABLE=ON \
  -DCORVENNA_BUILD_GUI=OFF
ctest --test-dir build-portable/tests/core --output-on-failure --parallel "$jobs" --timeout 300

echo "== fuzzing, 20 seconds a target"
scripts/fuzz.sh 20
