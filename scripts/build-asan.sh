#!/usr/bin/env bash
# Configures and builds build-asan/: clang with AddressSanitizer and UndefinedBehaviorSanitizer at
# -O1, and the libFuzzer targets, so one instrumented build serves the sanitizer tests and the
# fuzzing. Line tables are all the sanitizers' reports need. With target names as arguments, builds
# only those (e.g. fuzz_targets).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-asan BUILD_TARGET="$*" scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCORVENNA_ASAN=ON -DCORVENNA_FUZZ=ON
