#!/usr/bin/env bash
# Runs ovira on the bundled example in a scratch directory, so the repository
# stays clean, and prints where the log and the drawing are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(cd "$here/.." && pwd)/${1:-build/ovira}
example=${2:-$here/fullerene}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ovira-example-XXXXXX")
cp "$example/ovira.cnt" "$example/ovira.dat" "$scratch/"
(cd "$scratch" && LC_ALL=C "$binary")
sed -n '/^\$ Range/,/^Volume/p' "$scratch/ovira.log"
echo "log and drawing: $scratch/ovira.log $scratch/ovira.ps"
