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
# "--guest auto --step 0.2", as in the zeolite test).
set -euo pipefail
build=${1:-build-batch}
jobs=${2:-$(nproc)}
zeolites=/usr/share/avogadro2/crystals/zeolites
batch=$build/batch/ovira-batch prep=$build/prep/ovira-prep report=$build/report/ovira-report
for p in "$batch" "$prep" "$report"; do
  [ -x "$p" ] || { echo "batch_throughput.sh: $p is not built (cmake --build $build)" >&2; exit 1; }
done
read -r -a prep_options <<<"${OVIRA_BENCH_PREP:---guest auto --step 0.2}"
mapfile -t files < <(ls "$zeolites"/*.cif)
n=${#files[@]}
work=$(mktemp -d "${TMPDIR:-/tmp}/ovira-batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
elapsed() { calc "$2 - $1"; }

# By hand: the two programs, one structure after another.
start=$(seconds)
for f in "${files[@]}"; do
  out="$work/hand/$(basename "$f" .cif)"
  "$prep" "$f" "${prep_options[@]}" -o "$out" --run >/dev/null 2>&1 || continue
  "$report" "$out" >/dev/null 2>&1 || true
done
hand=$(elapsed "$start" "$(seconds)")

run_batch() {  # $1 workers, $2 folder
  local s; s=$(seconds)
  "$batch" "${files[@]}" "${prep_options[@]}" -o "$2" -j "$1" >/dev/null 2>&1 || true
  elapsed "$s" "$(seconds)"
}
one=$(run_batch 1 "$work/one")
many=$(run_batch "$jobs" "$work/many")
resume=$(run_batch "$jobs" "$work/many")  # everything finished: the cost of checking

printf 'zeolite frameworks:           %d (%s)\n' "$n" "${prep_options[*]}"
printf 'by hand, one after another:   %7.2f s  %6.1f structures/s\n' "$hand" "$(calc "$n / $hand")"
printf 'ovira-batch -j 1:             %7.2f s  %6.1f structures/s\n' "$one" "$(calc "$n / $one")"
printf 'ovira-batch -j %-3d            %7.2f s  %6.1f structures/s\n' "$jobs" "$many" "$(calc "$n / $many")"
printf 'speed-up of %d workers:        %7.2f x\n' "$jobs" "$(calc "$one / $many")"
printf 'overhead per structure (-j 1 against by hand): %+.1f ms (%+.1f%%)\n' \
  "$(calc "($one - $hand) * 1000 / $n")" "$(calc "($one - $hand) * 100 / $hand")"
printf 'resumed batch with nothing to do: %.2f s\n' "$resume"
