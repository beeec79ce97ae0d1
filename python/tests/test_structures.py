"""Structures in: every kind of object becomes the same atoms, exactly; a
missing library is an ImportError only for its own objects."""

from __future__ import annotations

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import ovira
from ovira._structures import structure_input
from conftest import SOD_CIF


@pytest.fixture(scope="module")
def c60():
    import ase.build

    return ase.build.molecule("C60")


def as_gemmi_structure(atoms):
    import gemmi

    st = gemmi.Structure()
    st.name = "C60"
    model, chain, residue = gemmi.Model("1"), gemmi.Chain("A"), gemmi.Residue()
    residue.name, residue.seqid = "FUL", gemmi.SeqId(1, " ")
    for i, (symbol, p) in enumerate(zip(atoms.get_chemical_symbols(), atoms.positions)):
        atom = gemmi.Atom()
        atom.name, atom.element, atom.pos = f"C{i + 1}", gemmi.Element(symbol), gemmi.Position(*p)
        residue.add_atom(atom)
    chain.add_residue(residue)
    model.add_chain(chain)
    st.add_model(model)
    return st


def as_rdkit(atoms):
    from rdkit import Chem

    lines = [str(len(atoms)), "C60"] + [f"{s} {x!r} {y!r} {z!r}" for s, (x, y, z) in
                                         zip(atoms.get_chemical_symbols(), atoms.positions)]
    return Chem.MolFromXYZBlock("\n".join(lines) + "\n")


def as_pymatgen(atoms):
    from pymatgen.core import Molecule

    return Molecule(atoms.get_chemical_symbols(), atoms.positions)


CONVERTERS = {
    "ase": lambda a: a,
    "gemmi": as_gemmi_structure,
    "pymatgen": as_pymatgen,
    "rdkit": as_rdkit,
    "arrays": lambda a: (a.get_chemical_symbols(), a.positions),
    "dict": lambda a: {"elements": a.get_chemical_symbols(), "positions": a.positions},
}


@pytest.mark.parametrize("kind", CONVERTERS)
def test_every_kind_gives_the_same_atoms_to_the_bit(c60, kind):
    s = ovira.to_structure(CONVERTERS[kind](c60))
    assert s.elements == tuple(c60.get_chemical_symbols())
    assert s.positions.tobytes() == c60.positions.tobytes()
    assert s.cell is None and len(s.labels) == 60


def test_the_written_text_reads_back_as_the_same_doubles(c60):
    rng = np.random.default_rng(7)
    positions = c60.positions + rng.normal(scale=1e-7, size=c60.positions.shape)
    positions[0] = (-0.0, 1e-300, 123456.78901234567)
    cell = np.array([[20.0, 0, 0], [0.1 / 3, 20.0, 0], [0, 0, 20.0 + 1e-13]])
    text = structure_input(ovira.Structure(["C"] * 60, positions, cell))["text"]
    lines = text.splitlines()
    assert lines[1] == 'Lattice="' + " ".join(repr(float(v)) for v in cell.reshape(9)) + '"'
    back = np.array([[float(v) for v in line.split()[1:]] for line in lines[2:]])
    assert back.tobytes() == np.where(positions == 0, 0.0, positions).tobytes()


def test_ase_atoms_are_a_crystal_only_when_periodic_along_all_three_axes():
    import ase

    atoms = ase.Atoms("Ar", positions=[[0, 0, 0]], cell=[3.8, 3.8, 3.8])
    assert ovira.to_structure(atoms).cell is None
    atoms.pbc = True
    assert np.array_equal(ovira.to_structure(atoms).cell, np.diag([3.8, 3.8, 3.8]))
    atoms.pbc = [True, True, False]
    with pytest.raises(ovira.InputError, match="periodic along some axes only"):
        ovira.to_structure(atoms)


def test_a_pymatgen_structure_keeps_its_lattice_and_refuses_disorder():
    from pymatgen.core import Lattice, Structure

    s = Structure(Lattice.cubic(4.0), ["Ar"], [[0, 0, 0]])
    assert np.allclose(ovira.to_structure(s).cell, np.diag([4.0] * 3))
    disordered = Structure(Lattice.cubic(4.0), [{"Si": 0.5, "Al": 0.5}], [[0, 0, 0]])
    with pytest.raises(ovira.InputError, match="disordered"):
        ovira.to_structure(disordered)


def test_an_rdkit_mol_needs_a_conformer():
    from rdkit import Chem

    with pytest.raises(ovira.InputError, match="no conformer"):
        ovira.to_structure(Chem.MolFromSmiles("C1CCCCC1"))


def test_a_gemmi_small_structure_is_its_sites_with_the_space_groups_operators():
    import gemmi

    small = gemmi.read_small_structure(str(SOD_CIF))
    # gemmi keeps no operators of a SmallStructure and does not know this name.
    with pytest.raises(ovira.InputError, match="'I m 3 m'"):
        ovira.to_structure(small)
    small.spacegroup_hm = "I m -3 m"
    s = ovira.to_structure(small)
    assert s.labels == tuple(site.label for site in small.sites)
    assert len(s.operators) == 96 and s.operators[0] == "x,y,z"
    assert structure_input(s)["format"] == "cif"


@pytest.mark.parametrize("bad, message", [
    ((["C", "C"], [[0, 0, 0]]), "positions must be an array of 2 rows"),
    ((["C"], [[0, 0, float("nan")]]), "finite"),
    ((["C1"], [[0, 0, 0]]), "not an element symbol"),
    (([], np.zeros((0, 3))), "at least one atom"),
    ((["C"], [[0, 0, 0]], np.eye(2)), "three cell vectors"),
    ((["C"],), "is \\(elements, positions\\)"),
    ({"elements": ["C"]}, "a dict structure takes"),
    (42, "cannot read a structure from a builtins.int"),
    ("C 0 0 0\nC 1 1 1", "path to its file"),
])
def test_wrong_structures_are_usage_errors(bad, message):
    with pytest.raises(ovira.UsageError, match=message):
        ovira.cavity(bad)


def test_importing_ovira_imports_no_structure_library_and_a_missing_one_is_named():
    script = textwrap.dedent("""
        import sys
        import ovira
        loaded = [m for m in ("ase", "gemmi", "pymatgen", "rdkit") if m in sys.modules]
        assert not loaded, loaded
        # An object of a library that cannot be imported (as when it is not
        # installed): its converter names it; other kinds still work.
        sys.modules["ase"] = None
        Atoms = type("Atoms", (), {"__module__": "ase.atoms"})
        try:
            ovira.to_structure(Atoms())
        except ImportError as e:
            assert e.name == "ase" and "python3-ase" in str(e), str(e)
        else:
            raise AssertionError("no ImportError")
        print(len(ovira.to_structure((["C"], [[0.0, 0.0, 0.0]]))))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "1\n"
