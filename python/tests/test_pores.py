"""ovira.pores: the pore descriptors of ovira-pores for a file or an object.

The sodalite CIF gives exactly ovira-pores's own JSON document; a simple
cubic crystal built with ASE (and given as arrays) gives the diameters its
geometry gives; structures without a cell and wrong arguments are errors.
"""

from __future__ import annotations

import json
import math
import os
import subprocess
import threading
from pathlib import Path

import numpy as np
import pytest

import ovira
from conftest import SOD_CIF, SOURCE_DIR, needs

PORES_BINARY = Path(os.environ.get("OVIRA_PORES_BINARY", SOURCE_DIR / "build" / "pores" / "ovira-pores"))
IZA_RADII = {"O": 1.32, "Si": 0}


def pores_program(args, cwd):
    env = dict(os.environ, LC_ALL="C")
    done = subprocess.run([str(PORES_BINARY), *args], cwd=cwd, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("probe, program_probe", [(0.0, "0"), ("water", "water"), (1.65, "1.65")])
def test_sodalite_from_its_cif_is_the_programs_document(tmp_path, probe, program_probe):
    needs(SOD_CIF)
    text = pores_program([str(SOD_CIF), "--json", "--probe", program_probe, "--radius", "O=1.32", "--radius", "Si=0"],
                         tmp_path)
    p = ovira.pores(SOD_CIF, probe=probe, radius=IZA_RADII, threads=2)
    assert p.to_json() == text
    document = json.loads(text)
    assert p.document == document
    for key in ("lcd", "pld", "pld_a", "pld_b", "pld_c", "dimensionality", "accessible_volume", "occupiable_volume",
                "void_fraction", "accessible_surface_area", "density", "probe", "channels", "pockets", "notes"):
        assert getattr(p, key) == document[key], key
    assert isinstance(p.dimensionality, int) and isinstance(p.lcd, float)
    # The published figures: LCD 6.32, PLD 2.53 along every axis.
    assert abs(p.lcd - 6.32) < 0.02 and all(abs(p.document[k] - 2.53) < 0.02 for k in ("pld_a", "pld_b", "pld_c"))


def simple_cubic(a=4.0):
    from ase.build import bulk

    return bulk("Cu", "sc", a=a)


def test_an_ase_crystal_has_the_pores_of_its_geometry():
    pytest.importorskip("ase")
    # One atom of radius 1 at the corner of a cube of 4 Å: the largest sphere
    # sits at the body centre (2√3 − 1 from the atoms), the bottleneck of
    # every axis at a face centre (2√2 − 1), which a water probe passes.
    a = 4.0
    atoms = simple_cubic(a)
    cell = np.array(atoms.cell)
    forms = {
        "ase": atoms,
        "arrays": (["Cu"], np.zeros((1, 3)), cell),
        "structure": ovira.Structure(elements=("Cu",), positions=np.zeros((1, 3)), cell=cell),
    }
    results = {}
    for form, structure in forms.items():
        p = ovira.pores(structure, probe="water", radius="Cu=1.0")
        results[form] = p
        assert p.lcd == pytest.approx(2 * (2 * math.sqrt(3) - 1), abs=1e-6), form
        for key in ("pld_a", "pld_b", "pld_c"):
            assert p.document[key] == pytest.approx(2 * (2 * math.sqrt(2) - 1), abs=1e-6), (form, key)
        assert p.dimensionality == 3 and p.passes == {"a": True, "b": True, "c": True}, form
        assert p.density == pytest.approx(63.546 * 1.66053906660 / a**3, rel=1e-4), form
        assert p.probe == 1.4 and p.probe_name == "water", form
        assert 0 < p.void_fraction < 1 and p.accessible_volume > 0 and p.accessible_surface_area > 0, form
    # The three forms are one structure: the same numbers to the bit.
    keys = ("lcd", "pld", "accessible_volume", "occupiable_volume", "void_fraction", "accessible_surface_area")
    for form, p in results.items():
        assert [getattr(p, k) for k in keys] == [getattr(results["ase"], k) for k in keys], form


def test_calls_in_threads_side_by_side_give_the_same_document():
    pytest.importorskip("ase")
    atoms = simple_cubic()
    alone = ovira.pores(atoms, radius="Cu=1.0", threads=1).document
    out = [None] * 4

    def work(k):
        out[k] = ovira.pores(atoms, radius="Cu=1.0", threads=1).document

    workers = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert all(d == alone for d in out)


def test_structures_without_a_cell_are_input_errors(tmp_path):
    pytest.importorskip("ase")
    from ase import Atoms

    molecule = tmp_path / "water.xyz"
    molecule.write_text("3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n")
    cases = [
        ("a molecule's file", molecule),
        ("ASE Atoms without a cell", Atoms("H2O", positions=[[0, 0, 0], [0.96, 0, 0], [-0.24, 0.93, 0]])),
        ("arrays without a cell", (["O", "H"], [[0, 0, 0], [0.96, 0, 0]])),
    ]
    for what, structure in cases:
        with pytest.raises(ovira.InputError, match="no unit cell") as caught:
            ovira.pores(structure)
        assert caught.value.file is not None, what


@pytest.mark.parametrize("kwargs, message", [
    ({"probe": "balloon"}, "no preset"),
    ({"probe": -1.0}, "probe must lie from 0"),
    ({"probe": float("nan")}, "probe must lie from 0"),
    ({"radius": "O=x"}, "not a number"),
    ({"radius": {"O": -0.5}}, "radius O must lie from 0"),
    ({"spacing": 0.0}, "spacing must lie from 0.01"),
    ({"surface_density": 0}, "surface_density must lie above 0"),
    ({"threads": 0}, "threads: give a whole number"),
    ({"radii": 3}, "radii: give"),
])
def test_wrong_arguments_are_usage_errors(kwargs, message):
    needs(SOD_CIF)
    with pytest.raises(ovira.UsageError, match=message):
        ovira.pores(SOD_CIF, **kwargs)


def test_an_unknown_element_in_radius_is_named():
    needs(SOD_CIF)
    with pytest.raises(ValueError, match="'Qq' is not an element symbol"):
        ovira.pores(SOD_CIF, radius={"Qq": 1.0})
