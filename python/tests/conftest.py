"""What the Python tests share: where the sources and the built programs are.

ctest sets OVIRA_SOURCE_DIR, OVIRA_BINARY and OVIRA_PREP_BINARY (and
PYTHONPATH to the built package); run by hand, the tests look for them in
the checkout and its build/ folder.
"""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import List, Optional, Sequence

import pytest

SOURCE_DIR = Path(os.environ.get("OVIRA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
OVIRA_BINARY = Path(os.environ.get("OVIRA_BINARY", SOURCE_DIR / "build" / "ovira"))
PREP_BINARY = Path(os.environ.get("OVIRA_PREP_BINARY", SOURCE_DIR / "build" / "prep" / "ovira-prep"))
REFERENCE_DIR = SOURCE_DIR / "tests" / "reference"
EXAMPLES_DIR = SOURCE_DIR / "examples"
FULLERENES = Path("/usr/share/avogadro2/molecules/fullerenes")
ZEOLITES = Path("/usr/share/avogadro2/crystals/zeolites")
C60_CML = FULLERENES / "C60-buckminsterfullerene.cml"
C70_CML = FULLERENES / "C70.cml"
SOD_CIF = ZEOLITES / "SOD.cif"


def reference_cases() -> List[Path]:
    return sorted(p for p in REFERENCE_DIR.iterdir() if p.is_dir())


def run_prep(args: Sequence[str], cwd: Path) -> subprocess.CompletedProcess:
    """ovira-prep with LC_ALL=C, its output and status kept."""
    env = dict(os.environ, LC_ALL="C")
    return subprocess.run([str(PREP_BINARY), *args], cwd=cwd, env=env, capture_output=True, text=True)


def prep_run_volume(structure: Path, args: Sequence[str], work: Path) -> tuple:
    """The checked run of ovira-prep: (volume, status, cavity) from its prep.json."""
    import json

    out = work / "run"
    done = run_prep([str(structure), *args, "-o", str(out), "--run"], work)
    assert done.returncode in (0, 3), done.stderr
    record = json.loads((out / "prep.json").read_text())["run"]
    last = record["attempts"][-1]
    return last["volume"], last["status"], record["cavity"]


@pytest.fixture(scope="session")
def have_cml() -> None:
    if not C60_CML.exists():
        pytest.fail(f"{C60_CML} is missing: install Debian's avogadro-data (libavogadro-data)")


def needs(path: Path) -> Optional[Path]:
    assert path.exists(), f"{path} is missing: install Debian's libavogadro-data"
    return path
