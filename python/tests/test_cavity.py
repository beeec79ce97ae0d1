"""ovira.cavity: the checked run of ovira-prep --run in memory, to the bit."""

from __future__ import annotations

import ctypes
import gc
import json
import os
import struct
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import ovira
from conftest import C60_CML, C70_CML, EXAMPLES_DIR, SOD_CIF, SOURCE_DIR, run_prep
from test_run import rss_bytes
from test_structures import CONVERTERS

REPORT_BINARY = Path(os.environ.get("OVIRA_REPORT_BINARY", SOURCE_DIR / "build" / "report" / "ovira-report"))
RUN_FILES = ("ovira.cnt", "ovira.dat", "prep.json", "ovira.log", "ovira.ps")


def write_xyz(path: Path, symbols, positions, comment: str) -> Path:
    lines = [str(len(symbols)), comment] + [f"{s} {x!r} {y!r} {z!r}" for s, (x, y, z) in zip(symbols, positions)]
    path.write_text("\n".join(lines) + "\n")
    return path


def example_atoms(name: str):
    """The atoms of a bundled example's ovira.dat (its keyword lines left out)."""
    symbols, positions = [], []
    for line in (EXAMPLES_DIR / name / "ovira.dat").read_text().splitlines():
        if line[:6].strip() in ("SPHERE", "ORIGIN"):
            continue
        letters = "".join(c for c in line[:6] if c.isalpha())
        symbols.append(letters[0] + letters[1:].lower())
        positions.append((float(line[10:20]), float(line[20:30]), float(line[30:40])))
    return symbols, positions


def cli_run(structure, args, work: Path) -> Path:
    done = run_prep([str(structure), *args, "-o", "run", "--run"], work)
    assert done.returncode in (0, 3), done.stderr
    return work / "run"


def assert_same_as_cli(c: ovira.Cavity, run_dir: Path) -> None:
    record = json.loads((run_dir / "prep.json").read_text())["run"]
    last = record["attempts"][-1]
    assert c.volume == last["volume"]  # to the bit: JSON keeps every double
    assert c.status == last["status"] and c.cavity == record["cavity"]
    assert c.step == last["step"] and len(c.attempts) == len(record["attempts"])
    assert [(v.view, v.status, v.volume) for v in c.views] == [
        (v["view"], v["status"], v["volume"]) for v in last["views"]]
    for name in RUN_FILES:
        assert c.files[name] == (run_dir / name).read_bytes(), name


# Each row: name, the structure file (made in the test folder when a
# function), ovira-prep's options and the same as keywords.
def fullerene_example(work: Path) -> Path:
    return write_xyz(work / "fullerene.xyz", *example_atoms("fullerene"), "fullerene")


def crown_example(work: Path) -> Path:
    return write_xyz(work / "crown.xyz", *example_atoms("crown"), "crown")


CASES = [
    ("fullerene example", fullerene_example, ["--guest", "Xe"], dict(guests="Xe")),
    ("crown example", crown_example, ["--guest", "K", "--used", "O"], dict(guests="K", used="O")),
    ("c60 cml", C60_CML, ["--radius", "C=1.70"], dict(radius={"C": 1.70})),
    ("c70 cml", C70_CML, ["--radius", "C=1.70"], dict(radius={"C": 1.70})),
    ("sod with a water probe", SOD_CIF, ["--probe", "1.4"], dict(probe=1.4)),
    ("sod open", SOD_CIF, [], {}),
    ("c60 given step, no clip", C60_CML, ["--radius", "C=1.70", "--step", "0.2", "--clip", "none"],
     dict(radius={"C": 1.70}, step=0.2, clip="none")),
]


@pytest.mark.parametrize("name, structure, args, keywords", CASES, ids=[c[0] for c in CASES])
def test_cavity_is_ovira_prep_run(name, structure, args, keywords, tmp_path):
    path = structure(tmp_path) if callable(structure) else structure
    run_dir = cli_run(path, args, tmp_path)
    assert_same_as_cli(ovira.cavity(path, **keywords), run_dir)


def test_the_sodalite_cage_is_enclosed_with_a_probe_and_capped_at_its_windows_without(tmp_path):
    assert ovira.cavity(SOD_CIF, probe=1.4).status == "enclosed"
    # Without a probe its rings let a point out: the atoms alone close no
    # cavity, the caps at its windows do (the default for a crystal).
    open_host = ovira.cavity(SOD_CIF, min_step=0.1)
    assert open_host.status == "capped" and open_host.cavity and open_host.clip_sphere is None
    assert open_host.volume > 100
    # The sodalite cage opens through its eight six-rings, the largest
    # windows: 2.53 across with oxygen 1.32, so 0.40 less with Bondi's 1.52.
    diameters = [w["diameter"] for w in open_host.windows]
    assert len(diameters) >= 8 and diameters == sorted(diameters, reverse=True)
    assert abs(diameters[0] - (2.53 - 2 * (1.52 - 1.32))) < 0.03
    assert open_host.accessible_volume > 100
    # ovira.json takes the run record's cap, as ovira-report does.
    result = json.loads(open_host.to_json())["result"]
    assert result["status"] == "capped" and result["accessible_volume"] == open_host.accessible_volume
    assert [w["diameter"] for w in result["windows"]] == diameters
    # Lined by the cage's own wall, not by the block the open run ran through.
    record = open_host.prep_json["run"]["result"]
    assert record["lining"] == "region"
    assert len(open_host.lining) == len(record["lining_atoms"]) < len(open_host.run.lining_atoms) / 4
    centre = np.asarray(open_host.prep_json["frame"]["origin"])
    for rec in open_host.lining:
        assert np.linalg.norm(np.array([rec.x, rec.y, rec.z]) - centre) < 6.0
    assert open_host.surface_area == record["surface_area"] > 0
    assert open_host.cap_surface_area == record["cap_surface_area"] > 0
    assert json.loads(open_host.to_json())["surface_area"] == pytest.approx(open_host.surface_area, rel=1e-12)
    # Without a cap the same run is the framework's escaped region, not a cavity.
    assert ovira.cavity(SOD_CIF, min_step=0.1, cap="none").status in ("escaped", "open host")


@pytest.fixture(scope="module")
def ase_c60():
    import ase.build

    return ase.build.molecule("C60")


def test_ase_c60_with_a_guest_at_its_centre_is_its_xyz_file_through_ovira_prep(ase_c60, tmp_path):
    centre = tuple(float(v) for v in ase_c60.positions.mean(axis=0))
    c = ovira.cavity(ase_c60, guests=centre, radius={"C": 1.70})
    write_xyz(tmp_path / "C60.xyz", ase_c60.get_chemical_symbols(), ase_c60.positions, "C60")
    run_dir = cli_run("C60.xyz", ["--radius", "C=1.70", "--guest-at", ",".join(repr(v) for v in centre)], tmp_path)
    assert_same_as_cli(c, run_dir)
    assert c.status == "enclosed"
    # An independent Monte Carlo estimate of this cage's cavity: 28.73 ± 0.01.
    assert c.volume == pytest.approx(28.73, rel=0.005)
    assert list(c.lining_atoms) == list(range(60))


def test_the_same_cage_from_every_library_gives_the_same_volume(ase_c60):
    centre = tuple(float(v) for v in ase_c60.positions.mean(axis=0))
    volumes = {kind: ovira.cavity(make(ase_c60), guests=centre, radius={"C": 1.70}).volume
               for kind, make in CONVERTERS.items()}
    assert len(set(volumes.values())) == 1, volumes


def test_the_cml_cage_is_near_its_monte_carlo_volume():
    c = ovira.cavity(C60_CML, radius={"C": 1.70})
    assert c.status == "enclosed" and c.volume == pytest.approx(30.57, rel=0.005)
    # At probe 0 both quantities are the run's volume; a probe's balls fill less than the cavity.
    assert c.accessible_volume == c.volume and c.occupiable_volume == c.volume
    p = ovira.cavity(C60_CML, radius={"C": 1.70}, probe=0.5)
    assert p.accessible_volume < p.occupiable_volume < c.volume


def test_lining_atoms_are_sites_of_the_cif_and_atoms_of_the_expanded_cell():
    import ase.io
    import gemmi

    by_path = ovira.cavity(SOD_CIF, probe=1.4)
    small = gemmi.read_small_structure(str(SOD_CIF))
    # The file's two sites; every lining image is its site moved by its
    # operator and cell translation.
    assert list(by_path.lining_atoms) == [0, 1]
    for rec in by_path.lining:
        site = small.sites[rec.index]
        f = gemmi.Op(rec.symop).apply_to_xyz([site.fract.x, site.fract.y, site.fract.z])
        p = small.cell.orthogonalize(gemmi.Fractional(*(np.array(f) + rec.shift)))
        assert np.allclose([p.x, p.y, p.z], [rec.x, rec.y, rec.z], atol=1e-4)  # ovira.dat holds 5 decimals

    # ASE expands the CIF into the cell's 36 atoms: each lining image is one
    # of them moved by whole cell vectors.
    atoms = ase.io.read(str(SOD_CIF))
    by_ase = ovira.cavity(atoms, probe=1.4)
    assert by_ase.volume == pytest.approx(by_path.volume, rel=1e-9) and by_ase.status == "enclosed"
    cell = atoms.cell.array
    for rec in by_ase.lining:
        moved = np.linalg.solve(cell.T, np.array([rec.x, rec.y, rec.z]) - atoms.positions[rec.index])
        assert np.allclose(moved, np.round(moved), atol=1e-4), rec
    assert set(atoms.get_chemical_symbols()[i] for i in by_ase.lining_atoms) == {"O", "Si"}

    # gemmi's SmallStructure is the file's sites with its space group.
    small.spacegroup_hm = "I m -3 m"
    by_gemmi = ovira.cavity(small, probe=1.4)
    assert by_gemmi.volume == by_path.volume
    assert [small.sites[i].label for i in by_gemmi.lining_atoms] == ["O1", "T1"]


def test_planes_and_grid_are_the_views_numbers():
    c = ovira.cavity(C60_CML, radius={"C": 1.70})
    for v in c.views:
        planes = c.planes[v.view]
        assert np.all(np.diff(planes.w) > 0) and planes.area.max() > 11
        total = 0.0
        for x in planes.volume:
            total = total + float(x)
        assert total == v.volume
        g = c.grids[v.view]
        assert g.points.dtype == np.uint8 and g.step == c.step
        assert int(g.points.sum()) == int(planes.free_points.sum())
        # The counted points lie inside the clipping sphere, in the file's frame.
        centre, radius = np.array(c.clip_sphere[:3]), c.clip_sphere[3]
        assert np.all(np.linalg.norm(g.positions() - centre, axis=1) <= radius + 1e-9)
    assert c.grid is c.grids[c.views[-1].view]


def test_json_and_viewer_are_ovira_reports_own(tmp_path):
    run_dir = cli_run(C60_CML, ["--radius", "C=1.70"], tmp_path)
    done = subprocess.run([str(REPORT_BINARY), str(run_dir), "--html"], capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL="C"))
    assert done.returncode == 0, done.stderr
    c = ovira.cavity(C60_CML, radius={"C": 1.70})
    assert c.to_json() == (run_dir / "ovira.json").read_text()
    assert c.viewer_html() == (run_dir / "ovira.html").read_text()
    shown = c._repr_html_()
    assert shown.startswith("<iframe srcdoc=\"") and "&lt;script" in shown and "<script" not in shown


def test_errors_are_input_errors(tmp_path):
    bad = tmp_path / "bad.xyz"
    bad.write_text("2\nx\nC 0 0 0\n")
    with pytest.raises(ovira.InputError, match="ends after 1 atoms"):
        ovira.cavity(bad)
    with pytest.raises(ovira.InputError, match="no radius for element Og"):
        ovira.cavity((["Og", "C"], [[0.0, 0, 0], [3.0, 0, 0]]), guests=[1])


def whole_cavity(structure):
    c = ovira.cavity(structure, radius={"C": 1.70})
    assert c.cavity and c.grid.points.any()
    c.to_json()
    c._repr_html_()


def converted_cavity(structure):
    symbols, positions = example_atoms("fullerene")
    assert ovira.cavity((symbols, positions), guests="Xe").cavity


def failed_cavity(structure):
    with pytest.raises(ovira.InputError):
        ovira.cavity((["Og", "C"], [[0.0, 0, 0], [3.0, 0, 0]]), guests=[1])


class FolderWatch:
    """Linux inotify on a few folders: every file made, written, moved in
    or removed there while it watches, by any process, root or not."""

    EVENTS = 0x2 | 0x8 | 0x80 | 0x100 | 0x200  # modify, close after write, moved to, create, delete

    def __init__(self, folders):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        assert self.fd >= 0, os.strerror(ctypes.get_errno())
        self.names = {}
        for folder in folders:
            wd = self.libc.inotify_add_watch(self.fd, os.fsencode(folder), self.EVENTS)
            assert wd >= 0, os.strerror(ctypes.get_errno())
            self.names[wd] = folder

    def events(self):
        """(folder, file name) of each event so far."""
        seen = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return seen
            at = 0
            while at < len(data):
                wd, _mask, _cookie, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
                seen.append((str(self.names[wd]), name))
                at += 16 + length

    def close(self):
        os.close(self.fd)


# Each row: a call; the temporary directory, the working folder and the
# structure's own folder must see no file made, written or removed.
NOTHING_WRITTEN = [("a file, its json and viewer", whole_cavity), ("an object's text", converted_cavity),
                   ("an input that fails", failed_cavity)]


@pytest.mark.parametrize("name, call", NOTHING_WRITTEN, ids=[r[0] for r in NOTHING_WRITTEN])
def test_a_cavity_writes_nothing_anywhere(name, call, tmp_path, monkeypatch):
    temporary, working, source = tmp_path / "tmp", tmp_path / "work", tmp_path / "source"
    for folder in (temporary, working, source):
        folder.mkdir()
    structure = source / C60_CML.name
    structure.write_bytes(C60_CML.read_bytes())
    monkeypatch.setenv("TMPDIR", str(temporary))
    monkeypatch.chdir(working)
    watch = FolderWatch([temporary, working, source])
    try:
        call(structure)
        assert watch.events() == []
    finally:
        watch.close()
    assert list(temporary.iterdir()) == [] and list(working.iterdir()) == [] and list(source.iterdir()) == [structure]


def test_the_temporary_directory_is_not_needed(tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path / "gone"))
    assert ovira.cavity(C60_CML, radius={"C": 1.70}).cavity


@pytest.mark.parametrize("keywords", [dict(cap="sometimes"), dict(cap=0.0), dict(cap="probe:x"), dict(clip="sometimes"), dict(clip=(0, 0, 0, -1)),
                                      dict(min_step=0), dict(threads=0), dict(step=-0.1)])
def test_wrong_options_are_usage_errors(keywords):
    with pytest.raises(ovira.UsageError):
        ovira.cavity(C60_CML, **keywords)


def test_cavities_in_several_threads_each_get_their_own_result():
    jobs = [(C60_CML, dict(radius={"C": 1.70})), (C70_CML, dict(radius={"C": 1.70})), (SOD_CIF, dict(probe=1.4)),
            (C60_CML, dict(radius={"C": 1.70}, step=0.05))]
    alone = [ovira.cavity(s, **k) for s, k in jobs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda job: ovira.cavity(job[0], **job[1]), jobs * 2))
    for a, b in zip(alone * 2, together):
        assert (a.volume, a.status, a.files) == (b.volume, b.status, b.files)


def test_many_cavities_leave_memory_flat_and_a_failed_one_does_not_end_them(tmp_path):
    bad = tmp_path / "bad.cml"
    bad.write_text("<molecule><atomArray></atomArray></molecule>")
    for _ in range(5):
        ovira.cavity(C60_CML, radius={"C": 1.70}, view="z")
    gc.collect()
    before = rss_bytes()
    for i in range(60):
        if i % 20 == 10:
            with pytest.raises(ovira.InputError):
                ovira.cavity(bad)
        else:
            assert ovira.cavity(C60_CML, radius={"C": 1.70}, view="z").cavity
    gc.collect()
    grown = rss_bytes() - before
    assert grown < 3 * 1024 * 1024, f"resident memory grew by {grown} bytes over 60 cavities"
