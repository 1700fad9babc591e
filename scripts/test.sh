#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the normal build (with the
# layering check); the same suite under AddressSanitizer and UndefinedBehaviorSanitizer (clang,
# -O1), whose build also makes the fuzz targets; the tests that run threads against local servers
# under ThreadSanitizer; the core tests with the plain fallback of every SIMD scan; and each fuzz
# target for 60 seconds on its corpus, as many at once as there are cores. Every build compiles
# through ccache and makes only what its stage runs. The seconds each stage took come last.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The tests mostly wait on local servers, child processes and time-outs: four at once a core keep
# the machine busy, and no more than sixteen keep a large machine's memory in bounds under the
# sanitizers.
test_jobs=$((jobs * 4))
((test_jobs <= 16)) || test_jobs=16
# Line tables are all a failing test's backtrace needs, and full debug information took about a
# third of the normal build's time. The plain scans' build compiles with the same flags, so its
# unchanged sources come from the compiler cache.
line_tables=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

stage_names=()
stage_seconds=()
stage=""
stage_start=0
end_stage() {
  if [[ -n $stage ]]; then
    stage_names+=("$stage${1:-}")
    stage_seconds+=($((SECONDS - stage_start)))
    stage=""
  fi
}
begin_stage() {
  end_stage
  stage=$1
  stage_start=$SECONDS
  echo "== $1"
}
# A stage still open at the exit failed or was interrupted.
report_stages() {
  end_stage " (did not finish)"
  echo "== seconds per stage"
  local i
  for i in "${!stage_names[@]}"; do
    printf '%6d  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
  printf '%6d  in all\n' "$SECONDS"
}
trap report_stages EXIT

begin_stage "packages"
scripts/setup-deps.sh
source scripts/ccache-env.sh

begin_stage "normal build"
scripts/build.sh "${line_tables[@]}"
begin_stage "normal tests"
ctest --test-dir build --output-on-failure --parallel "$test_jobs" --timeout 300

begin_stage "AddressSanitizer and UndefinedBehaviorSanitizer build (with the fuzz targets)"
scripts/build-asan.sh
begin_stage "AddressSanitizer and UndefinedBehaviorSanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$test_jobs" --timeout 600 -LE package

begin_stage "ThreadSanitizer build (the threaded tests)"
BUILD_DIR=build-tsan BUILD_TARGET=threaded_tests scripts/build.sh "${line_tables[@]}" \
  -DCORVENNA_TSAN=ON -DCORVENNA_BUILD_GUI=OFF
begin_stage "ThreadSanitizer tests"
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp die_after_fork=0 halt_on_error=0" \
  ctest --test-dir build-tsan --output-on-failure --parallel "$test_jobs" --timeout 600 -L threaded

# Only the scans' sources differ from the normal build; the rest comes from the compiler cache.
begin_stage "plain scans instead of SSE2 (as a build for another processor): build"
BUILD_DIR=build-portable BUILD_TARGET=core_tests scripts/build.sh "${line_tables[@]}" \
  -DCORVENNA_PORTABLE=ON -DCORVENNA_BUILD_GUI=OFF
begin_stage "plain scans instead of SSE2: the core tests"
ctest --test-dir build-portable/tests/core --output-on-failure --parallel "$test_jobs" --timeout 300

begin_stage "fuzzing, 60 seconds a target"
scripts/fuzz.sh 60
end_stage
