#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [--grow] [SECONDS] [NAME ...]
# Builds the libFuzzer targets (in the ASan+UBSan build, scripts/build-asan.sh) and runs each
# fuzz/fuzz_NAME.cpp (every one when no NAME is given) for SECONDS (default 60) on its corpus,
# fuzz/corpus/NAME/, as many at once as there are cores. The inputs a run finds go to
# build-asan/fuzz-runs/NAME/found/ and feed the next run; with --grow, those that reach code the
# corpus does not are then added to fuzz/corpus/NAME/ (commit them). An input that makes a target
# fail is saved beside its log, and both are named; the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
grow=false
if [[ ${1:-} == --grow ]]; then
  grow=true
  shift
fi
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/fuzz_*.cpp; do
    name=${source#fuzz/fuzz_}
    targets+=("${name%.cpp}")
  done
fi

for name in "${targets[@]}"; do
  if [[ ! -f fuzz/fuzz_$name.cpp ]]; then
    echo "scripts/fuzz.sh: there is no fuzz/fuzz_$name.cpp" >&2
    exit 2
  fi
done

# Quiet unless the build fails.
build_log=$(mktemp)
if ! scripts/build-asan.sh fuzz_targets >"$build_log" 2>&1; then
  cat "$build_log"
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

# Runs one target; prints a line of its statistics, or its log's end and what failed.
run_target() {
  local name=$1
  local dir=build-asan/fuzz-runs/$name
  local log=$dir/fuzz.log
  mkdir -p "$dir/found" "fuzz/corpus/$name"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*
  if build-asan/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/" -print_final_stats=1 "$dir/found" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz_$name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs," \
      "$(sed -n 's/^stat::new_units_added: *//p' "$log") new inputs," \
      "$(sed -n 's/^stat::peak_rss_mb: *//p' "$log") MB at most"
    if $grow; then
      build-asan/fuzz/fuzz_"$name" -merge=1 "fuzz/corpus/$name" "$dir/found" >>"$log" 2>&1
    fi
    return 0
  fi
  tail -n 60 "$log"
  local input
  input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
  echo "fuzz_$name failed; log: $log; input: ${input:-none saved}"
  return 1
}

echo "fuzzing ${targets[*]} for ${seconds}s each"
failed=0
running=0
for name in "${targets[@]}"; do
  if ((running >= $(nproc))); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
