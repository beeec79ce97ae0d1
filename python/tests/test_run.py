"""ovira.run: the exact program in memory gives the bytes of every reference run."""

from __future__ import annotations

import gc
import os
import pathlib
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import ovira
from conftest import EXAMPLES_DIR, reference_cases


def inputs(case: pathlib.Path, as_paths: bool, missing_dir: pathlib.Path):
    """The case's two inputs: texts, or paths; a file the case lacks is a
    path that does not exist, as the program finds it missing."""
    out = []
    for name in ("ovira.cnt", "ovira.dat"):
        f = case / name
        if not f.exists():
            out.append(missing_dir / name)
        else:
            out.append(f if as_paths else f.read_bytes())
    return out


def expected(case: pathlib.Path, name: str) -> bytes:
    f = case / "expected" / name
    return f.read_bytes() if f.exists() else b""


@pytest.mark.parametrize("as_paths", [False, True], ids=["texts", "paths"])
@pytest.mark.parametrize("case", reference_cases(), ids=lambda p: p.name)
def test_reference_run_gives_the_programs_bytes(case, as_paths, tmp_path):
    control, structure = inputs(case, as_paths, tmp_path)
    r = ovira.run(control, structure)
    assert r.status == int(expected(case, "status"))
    assert r.stderr == expected(case, "stderr")
    assert r.log == expected(case, "ovira.log")
    assert r.drawing == expected(case, "ovira.ps")
    assert list(tmp_path.iterdir()) == []  # nothing written


def example(name: str):
    d = EXAMPLES_DIR / name
    return (d / "ovira.cnt").read_bytes(), (d / "ovira.dat").read_bytes()


def test_views_planes_and_atoms_come_as_numbers():
    r = ovira.run(*example("fullerene"))
    assert r.ok and r.message == ""
    assert [v.view for v in r.views] == [3, 2, 1]
    for v in r.views:
        # The planes' volumes add up, in order from 0.0, to the view's volume;
        # each is its free points' cells, and its area their squares.
        total = 0.0
        for a in v.planes.volume:
            total = total + float(a)
        assert total == v.volume
        assert np.allclose(v.planes.area, v.planes.free_points * 0.1 ** 2, rtol=0, atol=1e-12)
        assert np.allclose(v.planes.volume, v.planes.area * 0.1, rtol=1e-9, atol=0)
        assert np.all(np.diff(v.planes.w) > 0)
        assert v.circles is None and v.grid is None
    assert r.volume == r.views[-1].volume
    assert r.atoms.name[60].strip() == "XE1" and bool(r.atoms.guest[60])
    assert list(r.lining_atoms) == [i for i in range(60) if r.atoms.state[i] != 0]


def test_detail_gives_each_views_counted_points_on_one_grid():
    r = ovira.run(*example("fullerene"), detail=True)
    for v in r.views:
        g = v.grid
        assert g.points.dtype == np.uint8 and g.points.ndim == 3
        # Every free run's points, and only they, are on the grid.
        assert int(g.points.sum()) == int(v.free_runs["count"].sum())
        assert g.volume == pytest.approx(v.volume, rel=1e-12)
        # The counted points lie inside the clipping sphere of 3 Å at the origin.
        assert np.all(np.linalg.norm(g.positions(), axis=1) < 3.0 + 1e-9)
        assert set(np.unique(v.circles.plane)) <= set(range(len(v.planes)))


def test_threads_give_the_same_bytes():
    one = ovira.run(*example("crown"), threads=1)
    many = ovira.run(*example("crown"), threads=8)
    assert (one.log, one.drawing) == (many.log, many.drawing)


@pytest.mark.parametrize("bad", [
    dict(control=None), dict(control=12), dict(structure=["x"]), dict(threads=0), dict(threads=257),
    dict(threads=True), dict(threads=2.0), dict(detail="yes"), dict(control=pathlib.Path("a\0b")),
])
def test_wrong_arguments_are_usage_errors(bad):
    args = dict(zip(("control", "structure"), example("crown")))
    args.update(bad)
    with pytest.raises(ovira.UsageError):
        ovira.run(**args)


def test_a_fatal_input_is_a_status_not_an_exception():
    control, _ = example("crown")
    r = ovira.run(control, "Xe       1     20.0       0.0       0.0\n")
    assert r.status == 1 and r.volume is None
    assert r.stderr == b"#Error:" + r.message.encode() + b"\n"


def rss_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_a_thousand_runs_leave_memory_flat_and_a_fatal_one_does_not_end_them():
    good = example("crown")
    fatal = (good[0], b"Xe       1     20.0       0.0       0.0\n")
    expected_log = ovira.run(*good).log
    # Warm up: the allocator's arenas and the interpreter's caches settle.
    for _ in range(100):
        ovira.run(*good)
    gc.collect()
    before = rss_bytes()
    for i in range(1000):
        r = ovira.run(*(fatal if i % 100 == 50 else good))
        if i % 100 == 50:
            assert r.status == 1
        elif i % 97 == 0:
            assert r.log == expected_log
    gc.collect()
    grown = rss_bytes() - before
    # A leak of one log (4 kB) a run would show as 4 MB.
    assert grown < 2 * 1024 * 1024, f"resident memory grew by {grown} bytes over 1000 runs"


def test_runs_in_several_threads_each_get_their_own_result():
    cases = [c for c in reference_cases() if (c / "ovira.cnt").exists() and (c / "ovira.dat").exists()]
    cases = cases[:48]
    def one(case):
        r = ovira.run((case / "ovira.cnt").read_bytes(), (case / "ovira.dat").read_bytes())
        return case, r
    with ThreadPoolExecutor(max_workers=8) as pool:
        for case, r in pool.map(one, cases * 2):
            assert r.log == expected(case, "ovira.log"), case.name
            assert r.drawing == expected(case, "ovira.ps"), case.name
            assert r.status == int(expected(case, "status")), case.name
