#!/usr/bin/env bash
# Throughput of ovira-batch on the zeolite atlas (Debian libavogadro-data):
# structures per second with N workers against one worker, and the batch's
# overhead per structure against running ovira-prep --run and ovira-report
# by hand, one structure after another. Reports ratios and rates; asserts
# nothing (times depend on the machine).
#
#   bench/batch_throughput.sh [BUILD_DIR] [N]      # default build-batch, nproc workers
#
# Extra ovira-prep options can be given in OVIRA_BENCH_PREP (default
# "--guest auto --step 0.2 --min-step 0.2", as in the zeolite test).
set -euo pipefail
build=${1:-build-batch}
jobs=${2:-$(nproc)}
zeolites=/usr/share/avogadro2/crystals/zeolites
batch=$build/batch/ovira-batch prep=$build/prep/ovira-prep report=$build/report/ovira-report
for p in "$batch" "$prep" "$report"; do
  [ -x "$p" ] || { echo "batch_throughput.sh: $p is not built (cmake --build $build)" >&2; exit 1; }
done
read -r -a prep_options <<<"${OVIRA_BENCH_PREP:---guest auto --step 0.2 --min-step 0.2}"
mapfile -t files < <(ls "$zeolites"/*.cif)
n=${#files[@]}
work=$(mktemp -d "${TMPDIR:-/tmp}/ovira-batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
elapsed() { calc "$2 - $1"; }

# By hand: the two programs, one structure after another, as the batch runs
# them: the report also for a run that is not a cavity (exit 3).
by_hand() {  # $1 folder, then the structures
  local out=$1 s f status; shift; s=$(seconds)
  for f in "$@"; do
    status=0
    "$prep" "$f" "${prep_options[@]}" -o "$out/$(basename "$f" .cif)" --run >/dev/null 2>&1 || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || continue
    "$report" "$out/$(basename "$f" .cif)" >/dev/null 2>&1 || true
  done
  elapsed "$s" "$(seconds)"
}
run_batch() {  # $1 workers, $2 folder, then the structures
  local j=$1 out=$2 s; shift 2; s=$(seconds)
  "$batch" "$@" "${prep_options[@]}" -o "$out" -j "$j" >/dev/null 2>&1 || true
  elapsed "$s" "$(seconds)"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

# Overhead: by hand and the batch with one worker, alternately, three times
# on the first 40 frameworks; the fastest of each (the machine may be shared).
subset=("${files[@]:0:40}")
hand=1e9 one_subset=1e9
for round in 1 2 3; do
  hand=$(min "$hand" "$(by_hand "$work/hand-$round" "${subset[@]}")")
  one_subset=$(min "$one_subset" "$(run_batch 1 "$work/subset-$round" "${subset[@]}")")
done
one=$(run_batch 1 "$work/one" "${files[@]}")
many=$(run_batch "$jobs" "$work/many" "${files[@]}")
resume=$(run_batch "$jobs" "$work/many" "${files[@]}")  # everything finished: the cost of checking

printf 'zeolite frameworks:           %d (%s)\n' "$n" "${prep_options[*]}"
printf 'ovira-batch -j 1:             %7.2f s  %6.1f structures/s\n' "$one" "$(calc "$n / $one")"
printf 'ovira-batch -j %-3d            %7.2f s  %6.1f structures/s\n' "$jobs" "$many" "$(calc "$n / $many")"
printf 'speed-up of %d workers:        %7.2f x\n' "$jobs" "$(calc "$one / $many")"
m=${#subset[@]}
printf 'first %d by hand / -j 1:      %7.2f s / %.2f s (fastest of 3, alternating)\n' "$m" "$hand" "$one_subset"
printf 'overhead per structure (-j 1 against by hand): %+.1f ms (%+.1f%%)\n' \
  "$(calc "($one_subset - $hand) * 1000 / $m")" "$(calc "($one_subset - $hand) * 100 / $hand")"
printf 'resumed batch with nothing to do: %.2f s\n' "$resume"
