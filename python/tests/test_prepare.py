"""ovira.prepare: the files ovira-prep writes, byte for byte, without a folder."""

from __future__ import annotations

import json
from pathlib import Path

import pytest

import ovira
from conftest import C60_CML, C70_CML, SOD_CIF, SOURCE_DIR, run_prep

FIXTURES = SOURCE_DIR / "prep" / "tests" / "fixtures"

# Each row: a structure, the command line's options and the same as keywords.
CASES = [
    ("c60 cml", C60_CML, ["--radius", "C=1.70"], dict(radius={"C": 1.70})),
    ("c70 cml", C70_CML, ["--radius", "C=1.70"], dict(radius="C=1.70")),
    ("sod probe", SOD_CIF, ["--probe", "1.4"], dict(probe=1.4)),
    ("xe in c60 cif", FIXTURES / "xe_c60.cif", ["--guest", "Xe"], dict(guests="Xe")),
    ("xe in c60 pdb", FIXTURES / "xe_c60.pdb", ["--guest", "61"], dict(guests=[60])),
    ("far c60 xyz", FIXTURES / "c60_far.xyz", [], {}),
    ("argon extxyz", FIXTURES / "argon.extxyz", ["--guest-at", "1.9,1.9,1.9"], dict(guests=(1.9, 1.9, 1.9))),
    ("options", C60_CML,
     ["--radii", "alvarez", "--guest", "auto:2", "--used", "C", "--no-bonds", "--step", "0.05", "--view", "y",
      "--box=-4,4,-4,4,-4,4", "--clip-sphere", "0,0,0,2.5"],
     dict(radii="alvarez", guests="auto:2", used="C", bonds=False, step=0.05, view="y",
          box=(-4, 4, -4, 4, -4, 4), clip_sphere=(0, 0, 0, 2.5))),
    ("within", SOD_CIF, ["--within", "8", "--radius", "O=1.5", "--radius", "Si=2.0"],
     dict(within=8.0, radius=["O=1.5", "Si=2.0"])),
]


@pytest.mark.parametrize("name, structure, args, keywords", CASES, ids=[c[0] for c in CASES])
def test_prepare_writes_what_ovira_prep_writes(name, structure, args, keywords, tmp_path):
    done = run_prep([str(structure), *args, "-o", str(tmp_path / "run")], tmp_path)
    assert done.returncode == 0, done.stderr
    p = ovira.prepare(structure, **keywords)
    for file in ("ovira.cnt", "ovira.dat", "prep.json"):
        assert p.files[file] == (tmp_path / "run" / file).read_bytes(), file
    assert p.control == (tmp_path / "run" / "ovira.cnt").read_text()
    assert p.prep_json == json.loads((tmp_path / "run" / "prep.json").read_text())
    # Every ovira atom names its atom in the file, as prep.json does.
    for atom, index in zip(p.prep_json["atoms"], p.caller_index):
        assert index == (atom["file_index"] - 1 if atom["file_index"] else -1)


def write_xyz(path: Path, symbols, positions, comment: str) -> None:
    lines = [str(len(symbols)), comment] + [f"{s} {x!r} {y!r} {z!r}" for s, (x, y, z) in zip(symbols, positions)]
    path.write_text("\n".join(lines) + "\n")


def test_atoms_in_memory_prepare_as_the_same_coordinates_from_a_file(tmp_path):
    import ase.build

    atoms = ase.build.molecule("C60")
    write_xyz(tmp_path / "C60.xyz", atoms.get_chemical_symbols(), atoms.positions, "C60")
    done = run_prep(["C60.xyz", "--radius", "C=1.70", "-o", "run"], tmp_path)
    assert done.returncode == 0, done.stderr
    p = ovira.prepare(atoms, radius={"C": 1.70})
    for file in ("ovira.cnt", "ovira.dat", "prep.json"):
        assert p.files[file] == (tmp_path / "run" / file).read_bytes(), file


def test_labels_of_atoms_in_memory_select_guests(tmp_path):
    import ase.build

    atoms = ase.build.molecule("C60")
    s = ovira.Structure(atoms.get_chemical_symbols() + ["Xe"], list(atoms.positions) + [[0.0, 0.0, 0.0]],
                        labels=[f"wall{i}" for i in range(60)] + ["guest"], name="Xe@C60")
    by_label = ovira.prepare(s, guests="guest", radius={"C": 1.70})
    by_element = ovira.prepare(s, guests="xe", radius={"C": 1.70})
    by_index = ovira.prepare(s, guests=[60], radius={"C": 1.70})
    for file in ("ovira.cnt", "ovira.dat"):
        assert by_label.files[file] == by_element.files[file] == by_index.files[file]
    assert by_label.prep_json["guests"]["atoms"] == [61]
    assert by_label.caller_index[60] == 60
    with pytest.raises(ovira.InputError, match="'C1' matches no atom"):
        ovira.prepare(s, guests="C1")  # the labels given, not the element and index


def test_a_bad_file_is_an_input_error_with_ovira_preps_message(tmp_path):
    bad = tmp_path / "bad.xyz"
    bad.write_text("2\nx\nC 0 0 0\nC 1,5 0 0\n")
    done = run_prep([str(bad), "-o", str(tmp_path / "run")], tmp_path)
    with pytest.raises(ovira.InputError) as caught:
        ovira.prepare(bad)
    e = caught.value
    assert (e.file, e.line) == (str(bad), 4)
    assert done.stderr == f"ovira-prep: {bad}:4: error: " + str(e).split(": ", 1)[1] + "\n"
    assert not (tmp_path / "run").exists()


@pytest.mark.parametrize("keywords", [
    dict(probe=-1), dict(probe="1"), dict(step=0), dict(step=True), dict(view="w"), dict(radius={"C": 0}),
    dict(radius="C:1.7"), dict(radius={"Qq": 1.0}), dict(radii=3), dict(within=0), dict(box=(1, 0, 0, 1, 0, 1)),
    dict(box=(0, 1)), dict(clip_sphere=(0, 0, 0, 0)), dict(guests=""), dict(guests=[(0.0, 0, 0), (1.0, 0, 0)]),
    dict(guests=[1.5, "a"]), dict(bonds="no"), dict(used=[True]),
])
def test_wrong_options_are_usage_errors(keywords):
    with pytest.raises(ovira.UsageError):
        ovira.prepare(C60_CML, **keywords)
