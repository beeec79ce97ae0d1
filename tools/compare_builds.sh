#!/usr/bin/env bash
# Builds ovira with GCC -O2, GCC -O0 and Clang -O2, runs each build on every
# reference case and on the two bundled examples, and compares all outputs (log,
# drawing, standard error, exit status) byte for byte between the builds.
# Usage: tools/compare_builds.sh [work-directory]   (default: build-compare)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build-compare}
mkdir -p "$work"
work=$(cd "$work" && pwd)
jobs=$(nproc)

builds=(gcc-O2 gcc-O0 clang-O2)
configure() {
  local name=$1 cxx opt
  case $name in
    gcc-*) cxx=g++ ;;
    clang-*) cxx=clang++ ;;
  esac
  opt=-${name##*-}
  cmake -S "$root" -B "$work/$name" -DCMAKE_CXX_COMPILER="$cxx" -DOVIRA_OPT_LEVEL="$opt" \
    -DOVIRA_TESTS=OFF -DOVIRA_BENCH=OFF >/dev/null
  cmake --build "$work/$name" -j "$jobs" --target ovira >/dev/null
}
for name in "${builds[@]}"; do configure "$name"; done

cases=()
for dir in "$root"/tests/reference/*/; do cases+=("$dir"); done
cases+=("$root/examples/fullerene/" "$root/examples/crown/")

# Each case runs in a fresh directory per run; the outputs land in
# $work/out/<run>/<case>/. The first build runs twice: a second run of the
# same binary must not differ either. Builds run with every core, then the
# first with one thread and the last with five: the thread count must not
# change a byte.
runs=("${builds[@]}" gcc-O2-again gcc-O2-threads1 clang-O2-threads5)
for run in "${runs[@]}"; do
  name=${run%-again}
  threads=
  case $name in
    *-threads*) threads=${name##*-threads}; name=${name%-threads*} ;;
  esac
  rm -rf "$work/out/$run"
  for dir in "${cases[@]}"; do
    case_name=$(basename "$dir")
    out="$work/out/$run/$case_name"
    mkdir -p "$out/run"
    for input in ovira.cnt ovira.dat; do
      if [ -f "$dir/$input" ]; then cp "$dir/$input" "$out/run/"; fi
    done
    status=0
    (cd "$out/run" && if [ -n "$threads" ]; then export OVIRA_THREADS=$threads; fi &&
      LC_ALL=C "$work/$name/ovira" >"$out/stdout" 2>"$out/stderr") || status=$?
    echo "$status" >"$out/status"
    rm -f "$out/run/ovira.cnt" "$out/run/ovira.dat"
  done
done

failed=0
for name in "${runs[@]:1}"; do
  if ! diff -r "$work/out/${builds[0]}" "$work/out/$name" >"$work/diff-$name.txt"; then
    echo "outputs of ${builds[0]} and $name differ:" >&2
    head -20 "$work/diff-$name.txt" >&2
    failed=1
  fi
done
count=${#cases[@]}
if [ "$failed" -ne 0 ]; then exit 1; fi
echo "compare_builds: ${builds[*]} (every core, one thread, five) give identical outputs on $count cases"
