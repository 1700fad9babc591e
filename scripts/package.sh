#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-package/ (or $BUILD_DIR), packed with
# `cpack -G DEB`. Prints the path of the .deb on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVENNA_WERROR=ON \
  -DCORVENNA_BUILD_TESTS=OFF -DCORVENNA_BUILD_GUI=ON "$@" >&2
cmake --build "$build_dir" --parallel "${JOBS:-$(nproc)}" >&2
rm -f "$build_dir"/corvenna_*.deb
(cd "$build_dir" && cpack -G DEB) >&2
shopt -s nullglob
debs=("$PWD/$build_dir"/corvenna_*.deb)
if ((${#debs[@]} != 1)); then
  echo "package.sh: cpack made ${#debs[@]} packages in $build_dir" >&2
  exit 1
fi
echo "${debs[0]}"
