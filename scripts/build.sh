#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR) with any extra CMake arguments given; with
# $BUILD_TARGET set, builds only those targets (separated by spaces). Compiles through ccache when
# it is installed, so builds in other folders and later builds reuse what was compiled once.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  source scripts/ccache-env.sh
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja -DCORVENNA_WERROR=ON "${launcher[@]}" "$@"
# shellcheck disable=SC2086  # the targets are separate words
cmake --build "$build_dir" --parallel "$(nproc)" ${BUILD_TARGET:+--target $BUILD_TARGET}
