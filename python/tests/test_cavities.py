"""ovira.cavities: every cavity of a structure in memory, the same as ovira-prep --cavities all --run."""

from __future__ import annotations

import json
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import ovira
from conftest import C60_CML, SOD_CIF, run_prep
from test_cavity import FolderWatch


def two_cages(apart: float = 11.0):
    """Two copies of C60, their centres `apart` along x about the origin (as prep's own tests build them)."""
    atoms = [a for a in ET.parse(C60_CML).getroot().iter() if a.tag.endswith("atom")]
    cage = np.array([[float(a.get(k)) for k in ("x3", "y3", "z3")] for a in atoms])
    cage -= cage.mean(axis=0)
    positions = np.round(np.vstack([cage - [apart / 2, 0, 0], cage + [apart / 2, 0, 0]]), 6)
    return ["C"] * len(positions), positions


def write_xyz(path: Path, symbols, positions) -> Path:
    lines = [str(len(symbols)), "two cages"] + [f"{s} {x!r} {y!r} {z!r}" for s, (x, y, z) in zip(symbols, positions)]
    path.write_text("\n".join(lines) + "\n")
    return path


def cli_cavities(structure: Path, args, work: Path) -> dict:
    done = run_prep([str(structure), "--cavities", "all", "--run", "-o", "all", *args], work)
    assert done.returncode == 0, done.stderr
    return json.loads((work / "all" / "cavities.json").read_text())


def two_cages_file(work: Path) -> Path:
    return write_xyz(work / "two.xyz", *two_cages())


# Each row: name, the structure (made in the test folder when a function),
# ovira-prep's options, the same as keywords, the kinds found.
CASES = [
    ("two fullerenes side by side", two_cages_file, ["--radius", "C=1.70"], dict(radius={"C": 1.70}),
     ["enclosed", "enclosed"]),
    ("sodalite's two cages at a water probe", SOD_CIF, ["--probe", "1.4"], dict(probe=1.4), ["enclosed", "enclosed"]),
    ("sodalite without a probe or a cap: the cages join into one channel", SOD_CIF, ["--cap", "none"], dict(cap="none"),
     ["channel"]),
    ("sodalite without a probe: the default cap closes each cage at its six-rings", SOD_CIF, [], dict(),
     ["capped", "capped"]),
]


@pytest.mark.parametrize("name, structure, args, keywords, kinds", CASES, ids=[c[0] for c in CASES])
def test_every_cavity_is_ovira_prep_s_to_the_bit(name, structure, args, keywords, kinds, tmp_path):
    path = structure(tmp_path) if callable(structure) else structure
    found = ovira.cavities(path, **keywords)
    document = json.loads(found.to_json())
    written = cli_cavities(path, args, tmp_path)
    # Every key and number of cavities.json (JSON keeps every double), the version aside.
    assert {k: v for k, v in document.items() if k != "version"} == {k: v for k, v in written.items() if k != "version"}
    assert [c.kind for c in found] == kinds
    for c, entry in zip(found, written["cavities"]):
        assert (c.id, c.centre, c.accessible_volume, c.occupiable_volume, c.surface_area, c.status) == (
            entry["id"], tuple(entry["centre"]), entry["accessible_volume"], entry["occupiable_volume"],
            entry["surface_area"], entry["status"])
        assert c.largest_sphere_diameter == entry["largest_sphere_diameter"] and c.windows == entry["windows"]
        if c.kind == "enclosed":
            assert c.accessible_volume > 0 and c.surface_area > 0 and c.windows == []
        elif c.kind == "capped":
            # Its cap's region, closed at its windows: eight six-rings of one size each; its
            # surface measured over that region, its lining atoms the cage's wall (24 T, 36 O), not the
            # whole block the open run outlines.
            assert c.accessible_volume > 0 and c.surface_area > 0
            assert len(entry["lining_atoms"]) == 60
            sizes = [w["diameter"] for w in c.windows]
            assert len(sizes) == 8 and max(sizes) - min(sizes) < 1e-9
            assert entry["pore_limiting_diameter"] == c.windows[0]["diameter"]
        else:
            assert c.accessible_volume is None and c.surface_area is None


def test_the_two_cages_from_arrays_line_with_their_own_atoms(tmp_path):
    symbols, positions = two_cages()
    from_file = ovira.cavities(write_xyz(tmp_path / "two.xyz", symbols, positions), radius={"C": 1.70})
    from_arrays = ovira.cavities((symbols, positions), radius={"C": 1.70})
    assert [(c.centre, c.accessible_volume, c.surface_area) for c in from_arrays] == [
        (c.centre, c.accessible_volume, c.surface_area) for c in from_file]
    # Each cavity lies inside one cage, and that cage's 60 atoms line it.
    for c in from_arrays:
        cage = range(0, 60) if c.centre[0] < 0 else range(60, 120)
        assert c.lining_atoms.tolist() == list(cage)
        assert c.lining_atoms.tolist() == [n for n in range(120) if (positions[n][0] < 0) == (c.centre[0] < 0)]
    assert np.array_equal(from_file[0].lining_atoms, from_arrays[0].lining_atoms)


def test_each_sodalite_cage_is_the_single_cavity_run_at_its_centre():
    found = ovira.cavities(SOD_CIF, probe=1.4)
    assert len(found) == 2
    for c in found:
        one = ovira.cavity(SOD_CIF, guests=c.centre, probe=1.4)
        assert one.status == c.status == "enclosed"
        assert (one.accessible_volume, one.occupiable_volume) == (c.accessible_volume, c.occupiable_volume)
        # Sites of the CIF, each once, however many of its images line the cage.
        assert c.lining_atoms.tolist() == one.lining_atoms.tolist() and c.lining_atoms.size > 0
    assert np.linalg.norm(np.subtract(found[0].centre, found[1].centre)) > 5


def test_picking_one_cavity_by_number_or_by_point(tmp_path):
    path = two_cages_file(tmp_path)
    every = ovira.cavities(path, radius={"C": 1.70})
    second = every[1]
    for picked in (ovira.cavities(path, radius={"C": 1.70}, pick=2),
                   ovira.cavities(path, radius={"C": 1.70}, at=second.centre)):
        assert len(picked) == 1
        assert (picked[0].centre, picked[0].accessible_volume, picked[0].surface_area) == (
            second.centre, second.accessible_volume, second.surface_area)
    assert list(ovira.cavities(path, radius={"C": 1.70}, min_cavity=50.0)) == []
    with pytest.raises(ovira.InputError, match="no cavity 3"):
        ovira.cavities(path, radius={"C": 1.70}, pick=3)


def test_the_call_writes_nothing_anywhere(tmp_path, monkeypatch):
    temporary, working, source = tmp_path / "tmp", tmp_path / "work", tmp_path / "source"
    for folder in (temporary, working, source):
        folder.mkdir()
    structure = two_cages_file(source)
    monkeypatch.setenv("TMPDIR", str(temporary))
    monkeypatch.chdir(working)
    watch = FolderWatch([temporary, working, source])
    try:
        found = ovira.cavities(structure, radius={"C": 1.70})
        found.to_json()
        with pytest.raises(ovira.InputError):
            ovira.cavities((["Og", "C"], [[0.0, 0, 0], [9.0, 0, 0]]))
        assert watch.events() == []
    finally:
        watch.close()
    assert len(found) == 2
    assert list(temporary.iterdir()) == [] and list(working.iterdir()) == [] and list(source.iterdir()) == [structure]


def test_searches_in_several_threads_each_get_their_own_result(tmp_path):
    path = two_cages_file(tmp_path)
    jobs = [(path, dict(radius={"C": 1.70})), (SOD_CIF, dict(probe=1.4)), (path, dict(radius={"C": 1.70}, pick=2))]
    alone = [ovira.cavities(s, **k).to_json() for s, k in jobs]
    with ThreadPoolExecutor(max_workers=3) as pool:
        together = list(pool.map(lambda job: ovira.cavities(job[0], **job[1]).to_json(), jobs * 2))
    assert together == alone * 2


def test_errors(tmp_path):
    with pytest.raises(ovira.InputError, match="no radius for element Og"):
        ovira.cavities((["Og", "C"], [[0.0, 0, 0], [9.0, 0, 0]]))
    bad = tmp_path / "bad.xyz"
    bad.write_text("2\nx\nC 0 0 0\n")
    with pytest.raises(ovira.InputError, match="ends after 1 atoms"):
        ovira.cavities(bad)


@pytest.mark.parametrize("keywords", [dict(pick=0), dict(pick=1.0), dict(pick=1, at=(0.0, 0.0, 0.0)), dict(at=(1.0, 2.0)),
                                      dict(min_cavity=-1), dict(clip="sometimes"), dict(probe=-1), dict(threads=0),
                                      dict(radius={"Qq": 1.0})])
def test_wrong_options_are_usage_errors(keywords):
    with pytest.raises(ovira.UsageError):
        ovira.cavities(C60_CML, **keywords)
