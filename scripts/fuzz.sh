#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 30) on its seed corpus. A finding stops the script with the crashing input under build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(project_reader html_decode page_analysis save_open link_differential)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVENNA_FUZZ=ON -DCORVENNA_BUILD_GUI=OFF -DCORVENNA_BUILD_TESTS=OFF -DCORVENNA_WERROR=ON >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

for t in "${targets[@]}"; do
  work=build-fuzz/corpus-$t
  mkdir -p "$work" build-fuzz/artifacts
  echo "== fuzz_$t for ${seconds}s"
  log=build-fuzz/fuzz_$t.log
  if ! build-fuzz/fuzz/fuzz_$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/artifacts/"$t"- -print_final_stats=1 "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$t found a problem; the input is in build-fuzz/artifacts/"
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log"
done
