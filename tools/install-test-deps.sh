#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine: the
# packages listed in tools/deps/*.txt (one a line, # starts a comment).
# Used by .ci/run and by the README's test command.
set -euo pipefail
cd "$(dirname "$0")"
export DEBIAN_FRONTEND=noninteractive
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
packages=$(sed 's/#.*//' deps/*.txt | tr -s ' \n' '\n' | sort -u | tr '\n' ' ')
# Node.js and npm for the browser test, unless the machine has its own.
command -v npm >/dev/null || packages="$packages nodejs npm"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing" >&2
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq $missing >/dev/null
fi
# libFuzzer comes with the compiler runtime of the installed clang.
runtime="libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
if ! dpkg-query -W -f='${Status}' "$runtime" 2>/dev/null | grep -q "install ok installed"; then
  echo "installing: $runtime" >&2
  $SUDO apt-get install -y -qq "$runtime" >/dev/null
fi

# The browser test's driver (puppeteer-core, pinned in its package-lock.json).
if command -v npm >/dev/null && [ -f ../report/tests/browser/package-lock.json ]; then
  (cd ../report/tests/browser && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
