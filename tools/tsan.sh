#!/usr/bin/env bash
# Builds ovira and its test suite with ThreadSanitizer and runs the tests of
# the threaded plane sweep (and every reference run) with several threads.
# Usage: tools/tsan.sh [build-directory]   (default: build-tsan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DOVIRA_OPT_LEVEL=-O1 \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DOVIRA_COMPANIONS=OFF -DOVIRA_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target ovira ovira_tests >/dev/null
# A race anywhere fails the run; the program's threads are the sweep's.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
# 4 threads: views side by side, each on one thread, and single views on
# four; 9: three threads for the planes of each view as well. The library
# calls run two runs at once in one process.
for threads in 4 9; do
  OVIRA_THREADS=$threads "$build/tests/ovira_tests" \
    --gtest_filter='Threads.*:*ReferenceRun.*:Differential.WholeRuns*:Faults.*:Sweep*:Library*'
done
echo "tsan: the threaded sweep ran clean"
