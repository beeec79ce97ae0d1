#!/usr/bin/env bash
# Runs ovira on the bundled examples, each in a scratch directory so that the
# repository stays clean, and prints each result and where its files are.
#   examples/run.sh [program [example folder...]]
# The program defaults to build/ovira, the examples to fullerene and crown.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-build/ovira}
case $binary in /*) ;; *) binary=$(cd "$here/.." && pwd)/$binary ;; esac
shift || true
[ $# -gt 0 ] || set -- "$here/fullerene" "$here/crown"
for example in "$@"; do
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ovira-example-XXXXXX")
  cp "$example/ovira.cnt" "$example/ovira.dat" "$scratch/"
  (cd "$scratch" && LC_ALL=C "$binary")
  echo "== $(basename "$example"): $(grep -v -m1 '^#' "$scratch/ovira.cnt")"
  sed -n '/^\$ Range/,/^Volume/p' "$scratch/ovira.log"
  echo "log and drawing: $scratch/ovira.log $scratch/ovira.ps"
done
