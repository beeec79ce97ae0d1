#!/usr/bin/env bash
# The README's install of the Python package, checked: a virtual environment
# that sees Debian's packages, pip install from the checkout with no package
# index (and no pip configuration of the machine's), then a cavity computed
# by the installed package from outside the checkout.
# Usage: python/install_check.sh [python]   (default /usr/bin/python3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${1:-/usr/bin/python3}
work=$(mktemp -d "${TMPDIR:-/tmp}/ovira-install-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages "$work/venv"
export PIP_CONFIG_FILE=/dev/null CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$root"
cd "$work"
"$work/venv/bin/python" - <<'PY'
import ovira
c = ovira.cavity("/usr/share/avogadro2/crystals/zeolites/SOD.cif", probe=1.4)
# The sodalite cage as the probe's centre reaches it (the tests compare the
# bits with ovira-prep; here only that the installed package computes it).
assert c.status == "enclosed" and 18.0 < c.volume < 19.5, c
print("python install:", ovira.__file__, c)
PY
