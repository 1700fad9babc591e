#!/usr/bin/env bash
# Builds corvenna_soak and runs it: 2,000 rows (or the number given) through the run controller
# against a local server where a third of the pages fail. Prints duration, rows per second and the
# resident set (baseline, peak, end); exits non-zero when any row, thread or memory check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-2000}
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCORVENNA_WERROR=ON >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target corvenna_soak
"$build_dir"/tests/soak/corvenna_soak --rows "$rows" --limit 600
