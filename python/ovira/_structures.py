"""Structures in: every kind of object ovira takes, turned into one form.

A structure reaches the C++ side as a path (read by ovira-prep's own
readers) or as a text in a format those readers take, written here from a
``Structure``: elements, Cartesian positions, an optional cell and labels,
in the caller's atom order. Numbers are written with ``repr``, which reads
back as the same double, so an object and a file of its coordinates give
the same run. The libraries of the converters are imported only when an
object of theirs is passed.
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from ._errors import InputError, UsageError

PathLike = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True)
class Structure:
    """Atoms as ovira takes them: the form every converter produces.

    ``elements`` are element symbols, ``positions`` Cartesian coordinates in
    Å, one row per atom. ``cell`` holds the three cell vectors as rows for a
    crystal, ``None`` for a molecule. ``labels`` name the atoms for
    selections (``guests="Xe1"``); by default the element and the 1-based
    index (``C1``, ``C2``, ...). With ``operators`` (symmetry operators such
    as ``"-x,y+1/2,z"``) the atoms are a crystal's asymmetric unit, expanded
    as ovira-prep expands a CIF. ``name`` becomes the run's title.

    Results give atoms back as indices into this order.
    """

    elements: Tuple[str, ...]
    positions: np.ndarray
    cell: Optional[np.ndarray] = None
    labels: Optional[Tuple[str, ...]] = None
    name: str = "structure"
    operators: Optional[Tuple[str, ...]] = None
    occupancy: Optional[np.ndarray] = None
    # With operators: the fractional coordinates and cell parameters exactly
    # as the source object holds them (else derived from the Cartesian ones).
    fractional: Optional[np.ndarray] = field(default=None, repr=False)
    cell_parameters: Optional[Tuple[float, float, float, float, float, float]] = field(default=None, repr=False)

    def __post_init__(self) -> None:
        elements = tuple(str(e) for e in self.elements)
        positions = np.array(self.positions, dtype=np.float64)
        if positions.ndim != 2 or positions.shape[1] != 3 or positions.shape[0] != len(elements):
            raise UsageError(f"positions must be an array of {len(elements)} rows of x, y, z, not of shape {positions.shape}")
        if not len(elements):
            raise UsageError("a structure needs at least one atom")
        if not np.all(np.isfinite(positions)):
            raise UsageError("positions must be finite numbers")
        for e in elements:
            if not re.fullmatch(r"[A-Za-z]{1,3}", e):
                raise UsageError(f"element {e!r} is not an element symbol such as 'C' or 'Si'")
        object.__setattr__(self, "elements", elements)
        object.__setattr__(self, "positions", positions)
        if self.cell is not None:
            cell = np.array(self.cell, dtype=np.float64)
            if cell.shape != (3, 3) or not np.all(np.isfinite(cell)):
                raise UsageError("cell must be three cell vectors (a 3 x 3 array of finite numbers, one vector a row)")
            object.__setattr__(self, "cell", cell)
        labels = self.labels
        if labels is None:
            labels = tuple(f"{e}{i + 1}" for i, e in enumerate(elements))
        labels = tuple(str(x) for x in labels)
        if len(labels) != len(elements):
            raise UsageError(f"labels: {len(labels)} given for {len(elements)} atoms")
        object.__setattr__(self, "labels", labels)
        object.__setattr__(self, "name", _file_stem(self.name))
        if self.operators is not None:
            if self.cell is None and self.cell_parameters is None:
                raise UsageError("symmetry operators need a cell")
            object.__setattr__(self, "operators", tuple(str(op) for op in self.operators))
        if self.occupancy is not None:
            occupancy = np.array(self.occupancy, dtype=np.float64)
            if occupancy.shape != (len(elements),):
                raise UsageError("occupancy needs one number per atom")
            object.__setattr__(self, "occupancy", occupancy)

    def __len__(self) -> int:
        return len(self.elements)


def _file_stem(name: str) -> str:
    """A plain file name stem from a title: letters, digits, . _ + - only."""
    stem = re.sub(r"[^A-Za-z0-9._+-]+", "_", str(name)).strip("._") or "structure"
    return stem[:60]


def _number(value: float) -> str:
    text = repr(float(value))
    return "0.0" if text == "-0.0" else text


def _xyz_text(s: Structure) -> str:
    """XYZ, or extended XYZ with the cell as Lattice="..." (read as P 1)."""
    if s.cell is not None:
        comment = 'Lattice="' + " ".join(_number(v) for v in s.cell.reshape(9)) + '"'
    else:
        comment = s.name
    lines = [str(len(s)), comment]
    for e, (x, y, z) in zip(s.elements, s.positions):
        lines.append(f"{e} {_number(x)} {_number(y)} {_number(z)}")
    return "\n".join(lines) + "\n"


def _cif_value(text: str) -> str:
    """A CIF value: the text as it is when it is one plain token, else quoted."""
    if text and re.fullmatch(r"[^\s'\"_#$;\[\]]\S*", text):
        return text
    for quote in ("'", '"'):
        if quote not in text and "\n" not in text:
            return quote + text + quote
    raise InputError(f"the label {text!r} cannot be written into a CIF; give labels without both kinds of quote")


def _cell_parameters(cell: np.ndarray) -> Tuple[float, ...]:
    a, b, c = (float(np.linalg.norm(v)) for v in cell)

    def angle(u: np.ndarray, v: np.ndarray) -> float:
        cosine = float(np.dot(u, v) / (np.linalg.norm(u) * np.linalg.norm(v)))
        return float(np.degrees(np.arccos(np.clip(cosine, -1.0, 1.0))))

    return (a, b, c, angle(cell[1], cell[2]), angle(cell[0], cell[2]), angle(cell[0], cell[1]))


def _cif_text(s: Structure) -> str:
    """A small-molecule CIF of the asymmetric unit with its operators."""
    params = s.cell_parameters if s.cell_parameters is not None else _cell_parameters(s.cell)  # type: ignore[arg-type]
    if s.fractional is not None:
        fractional = np.array(s.fractional, dtype=np.float64)
    else:
        fractional = np.linalg.solve(np.array(s.cell).T, s.positions.T).T
    names = ("a", "b", "c", "alpha", "beta", "gamma")
    lines = [f"data_{s.name}"]
    for key, value in zip(names, params):
        kind = "length" if len(key) == 1 else "angle"
        lines.append(f"_cell_{kind}_{key} {_number(value)}")
    lines += ["loop_", "_space_group_symop_operation_xyz"]
    lines += [_cif_value(op) for op in (s.operators or ("x,y,z",))]
    lines += ["loop_", "_atom_site_label", "_atom_site_type_symbol", "_atom_site_fract_x", "_atom_site_fract_y",
              "_atom_site_fract_z", "_atom_site_occupancy"]
    occupancy = s.occupancy if s.occupancy is not None else np.ones(len(s))
    for label, e, f, occ in zip(s.labels or (), s.elements, fractional, occupancy):
        lines.append(f"{_cif_value(label)} {e} {_number(f[0])} {_number(f[1])} {_number(f[2])} {_number(occ)}")
    return "\n".join(lines) + "\n"


def structure_input(s: Structure) -> Dict[str, str]:
    """The text and name the C++ side reads the structure from."""
    if s.operators is not None:
        return {"text": _cif_text(s), "name": s.name + ".cif", "format": "cif"}
    return {"text": _xyz_text(s), "name": s.name + ".xyz", "format": "xyz"}


# ---- Converters ---------------------------------------------------------------


def _require(module: str, kind: str, package: str) -> Any:
    try:
        return __import__(module, fromlist=["_"])
    except ImportError as error:
        raise ImportError(f"{module} is needed for {kind} objects: install it (Debian: {package})", name=module) from error


def _libraries(obj: Any) -> List[str]:
    return [t.__module__.split(".")[0] for t in type(obj).__mro__]


def formula(elements: Sequence[str]) -> str:
    """The Hill formula of the atoms: C, H, then the others alphabetically."""
    counts: Dict[str, int] = {}
    for e in elements:
        counts[e] = counts.get(e, 0) + 1
    order = sorted(counts, key=lambda e: (0 if e == "C" else 1 if e == "H" else 2, e)) if "C" in counts else sorted(counts)
    return "".join(e + (str(counts[e]) if counts[e] > 1 else "") for e in order)


def _from_ase(atoms: Any) -> Structure:
    pbc = [bool(p) for p in atoms.pbc]
    if any(pbc) and not all(pbc):
        raise InputError(f"the Atoms are periodic along some axes only (pbc={pbc}); ovira-prep reads a structure as a "
                         "molecule or as a crystal periodic along all three: set pbc to all True or all False")
    cell = np.array(atoms.cell.array, dtype=np.float64) if all(pbc) else None
    return Structure(elements=tuple(atoms.get_chemical_symbols()), positions=atoms.get_positions(), cell=cell,
                     name=atoms.get_chemical_formula() or "structure")


def _from_pymatgen(obj: Any) -> Structure:
    if not obj.is_ordered:
        raise InputError("the pymatgen structure has disordered sites (more than one species or partial occupancy "
                         "on a site); order it first, or pass its CIF file, of which ovira-prep keeps the major part")
    elements = tuple(site.specie.symbol for site in obj)
    lattice = getattr(obj, "lattice", None)
    cell = np.array(lattice.matrix, dtype=np.float64) if lattice is not None else None
    labels = None
    if all(getattr(site, "label", None) for site in obj):
        labels = tuple(str(site.label) for site in obj)
    name = obj.composition.reduced_formula if cell is not None else formula(elements)
    return Structure(elements=elements, positions=np.array(obj.cart_coords), cell=cell, labels=labels, name=name)


def _from_rdkit(mol: Any, conformer: int) -> Structure:
    if mol.GetNumConformers() == 0:
        raise InputError("the RDKit Mol has no conformer (no coordinates); embed one, e.g. "
                         "rdkit.Chem.AllChem.EmbedMolecule(mol), or read a file with coordinates")
    try:
        conf = mol.GetConformer(conformer)
    except ValueError as error:
        raise InputError(f"the RDKit Mol has no conformer {conformer}") from error
    elements, labels = [], []
    for i, atom in enumerate(mol.GetAtoms()):
        elements.append(atom.GetSymbol())
        info = atom.GetPDBResidueInfo()
        name = info.GetName().strip() if info is not None else ""
        labels.append(name or f"{atom.GetSymbol()}{i + 1}")
    name = mol.GetProp("_Name") if mol.HasProp("_Name") and mol.GetProp("_Name") else formula(elements)
    return Structure(elements=tuple(elements), positions=np.array(conf.GetPositions()), labels=tuple(labels), name=name)


def _from_gemmi_structure(st: Any) -> Structure:
    if len(st) == 0:
        raise InputError("the gemmi Structure has no model")
    elements, positions, labels = [], [], []
    for chain in st[0]:
        for residue in chain:
            for atom in residue:
                if atom.altloc != "\0":
                    raise InputError("the gemmi Structure has alternative locations; keep one "
                                     "(st.remove_alternative_conformations()) or pass its file, of which "
                                     "ovira-prep keeps the major part")
                elements.append(atom.element.name)
                p = atom.pos
                positions.append((p.x, p.y, p.z))
                labels.append(atom.name)
    if not elements:
        raise InputError("the gemmi Structure has no atoms in its first model")
    positions_array = np.array(positions, dtype=np.float64)
    if not st.cell.is_crystal():
        return Structure(elements=tuple(elements), positions=positions_array, labels=tuple(labels), name=st.name)
    sg = st.find_spacegroup()
    if sg is None:
        raise InputError(f"unknown space group {st.spacegroup_hm!r} of the gemmi Structure's cell; set it or "
                         "remove the cell (st.cell = gemmi.UnitCell())")
    gemmi = _require("gemmi", "gemmi", "python3-gemmi")
    cell = st.cell
    fractional = [tuple(cell.fractionalize(gemmi.Position(*p))) for p in positions]
    return Structure(elements=tuple(elements), positions=positions_array, labels=tuple(labels), name=st.name,
                     operators=tuple(op.triplet() for op in sg.operations()), fractional=np.array(fractional),
                     cell_parameters=(cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma),
                     cell=np.array(cell.orth.mat.tolist()).T)


def _from_gemmi_small(small: Any) -> Structure:
    if not small.cell.is_crystal():
        raise InputError("the gemmi SmallStructure has no cell; set small.cell")
    elements, fractional, labels, occupancy = [], [], [], []
    for site in small.sites:
        elements.append(site.element.name)
        fractional.append((site.fract.x, site.fract.y, site.fract.z))
        labels.append(site.label)
        occupancy.append(site.occ)
    if not elements:
        raise InputError("the gemmi SmallStructure has no sites")
    ops = None
    sg = small.find_spacegroup()
    if sg is not None:
        ops = tuple(op.triplet() for op in sg.operations())
    else:
        raise InputError(f"gemmi does not know the space group {small.spacegroup_hm!r} of the SmallStructure "
                         "(and keeps no symmetry operators of its own); set small.spacegroup_hm to a name gemmi "
                         "knows, such as 'I m -3 m', or pass the CIF file, whose operators ovira-prep reads")
    cell = small.cell
    positions = [tuple(cell.orthogonalize(site.fract)) for site in small.sites]
    return Structure(elements=tuple(elements), positions=np.array(positions), labels=tuple(labels), name=small.name,
                     operators=ops, occupancy=np.array(occupancy), fractional=np.array(fractional),
                     cell_parameters=(cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma),
                     cell=np.array(cell.orth.mat.tolist()).T)


def _from_arrays(value: Any) -> Structure:
    if isinstance(value, dict):
        unknown = set(value) - {"elements", "positions", "cell", "labels", "name"}
        if unknown or "elements" not in value or "positions" not in value:
            raise UsageError("a dict structure takes elements, positions and optionally cell, labels, name")
        return Structure(**value)
    if len(value) not in (2, 3):
        raise UsageError("a structure as arrays is (elements, positions) or (elements, positions, cell)")
    return Structure(tuple(value[0]), value[1], value[2] if len(value) == 3 else None)


def to_structure(obj: Any, conformer: int = -1) -> Structure:
    """Any structure object ovira takes as a ``Structure`` (not a path)."""
    if isinstance(obj, Structure):
        return obj
    libraries = _libraries(obj)
    name = type(obj).__name__
    if "ase" in libraries and name == "Atoms":
        _require("ase", "ASE", "python3-ase")
        return _from_ase(obj)
    if "pymatgen" in libraries and hasattr(obj, "cart_coords"):
        _require("pymatgen.core", "pymatgen", "python3-pymatgen")
        return _from_pymatgen(obj)
    if "rdkit" in libraries and name in ("Mol", "RWMol", "EditableMol"):
        _require("rdkit.Chem", "RDKit", "python3-rdkit")
        return _from_rdkit(obj, conformer)
    if "gemmi" in libraries and name == "Structure":
        _require("gemmi", "gemmi", "python3-gemmi")
        return _from_gemmi_structure(obj)
    if "gemmi" in libraries and name == "SmallStructure":
        _require("gemmi", "gemmi", "python3-gemmi")
        return _from_gemmi_small(obj)
    if isinstance(obj, (tuple, list, dict)):
        return _from_arrays(obj)
    raise UsageError(f"cannot read a structure from a {type(obj).__module__}.{name}: give a path, ASE Atoms, a "
                     "gemmi Structure or SmallStructure, a pymatgen Structure or Molecule, an RDKit Mol with a "
                     "conformer, (elements, positions[, cell]) or ovira.Structure")


@dataclass(frozen=True)
class StructureArgument:
    """A structure argument resolved: a file, or a Structure and its text."""

    path: Optional[str]
    structure: Optional[Structure]

    def for_cpp(self) -> Dict[str, str]:
        if self.path is not None:
            return {"path": self.path}
        assert self.structure is not None
        return structure_input(self.structure)

    @property
    def from_text(self) -> bool:
        return self.path is None


def resolve(obj: Any, conformer: int = -1) -> StructureArgument:
    """A path (str or os.PathLike) or any object to_structure takes."""
    if isinstance(obj, (str, os.PathLike)):
        path = os.fspath(obj)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        if "\n" in path or "\0" in path:
            raise UsageError("a structure given as a str is a path to its file; this one holds line ends or NUL "
                             "(to pass a file's text, write it to a file, or pass the atoms)")
        return StructureArgument(path=path, structure=None)
    return StructureArgument(path=None, structure=to_structure(obj, conformer))


def selection(value: Union[str, Sequence[int], None], what: str, arg: StructureArgument) -> str:
    """A selection for ovira-prep: its own syntax for a file, and for atoms
    given in memory the caller's labels, elements and 1-based indices (or a
    sequence of 0-based indices) turned into what ovira-prep reads."""
    if value is None:
        return ""
    if not isinstance(value, str):
        try:
            indices = [int(i) for i in value]
        except (TypeError, ValueError):
            raise UsageError(f"{what}: give a selection string or a list of 0-based atom indices") from None
        if any(isinstance(i, bool) for i in value) or not indices:
            raise UsageError(f"{what}: give a selection string or a list of 0-based atom indices")
        count = len(arg.structure) if arg.structure is not None else None
        for i in indices:
            if i < 0 or (count is not None and i >= count):
                raise UsageError(f"{what}: atom index {i} is not in the structure" + (f" of {count} atoms" if count else ""))
        return ",".join(str(i + 1) for i in indices)
    if arg.structure is None or arg.structure.operators is not None:
        return value  # the file's (or the written CIF's) own labels
    s = arg.structure
    by_label: Dict[str, List[int]] = {}
    for i, label in enumerate(s.labels or ()):
        by_label.setdefault(label, []).append(i + 1)
    elements = {e.lower() for e in s.elements}
    tokens = []
    for token in (t.strip() for t in value.split(",")):
        if not token:
            continue
        if token.isdigit() or token.lower() in elements:
            tokens.append(token)
        elif token in by_label:
            tokens.extend(str(i) for i in by_label[token])
        else:
            raise InputError(f"{what} {value}: '{token}' matches no atom (by label, element or 1-based index)")
        if token in by_label and token.lower() in elements:
            tokens.extend(str(i) for i in by_label[token])
    return ",".join(tokens)
