"""ovira.prepare: ovira-prep's run files in memory, not run."""

from __future__ import annotations

import json
from typing import Any, Dict, List, Optional, Sequence, Union

import numpy as np

from . import _ovira
from ._options import DEFAULT_STEP, DEFAULT_WITHIN, Guests, Radius, prep_options
from ._results import RunResult
from ._run import run
from ._structures import StructureArgument, resolve


def text_of(data: bytes) -> str:
    # ovira's files are bytes; a title from a file name may hold any of them.
    return data.decode("utf-8", "surrogateescape")


class Prepared:
    """The run that ovira-prep writes, without running it.

    ``control`` and ``structure`` are the texts of ``ovira.cnt`` and
    ``ovira.dat``, ``prep_json`` the document ``prep.json`` as a dict
    (docs/prep-json.md: where every atom came from, the guests, radii,
    cropping and settings), ``files`` the three files' bytes by name.
    ``caller_index[n]`` is the index, in the structure as given (the file's
    atom order or the object's), of ovira's atom ``n + 1``, -1 for a dummy
    guest or range marker; ``symop`` and ``shift`` the symmetry operator and
    cell translation of its image in a crystal. ``notes`` are what ovira-prep
    would say on standard error (atoms left out, bonds not drawn, ...).
    """

    def __init__(self, raw: Dict[str, Any], arg: StructureArgument) -> None:
        files: Dict[str, bytes] = dict(raw["files"])
        self.files = files
        self.control: str = text_of(files["ovira.cnt"])
        self.structure: str = text_of(files["ovira.dat"])
        self.prep_json: Dict[str, Any] = json.loads(files["prep.json"])
        self.caller_index: np.ndarray = np.asarray(raw["caller_index"], dtype=np.int64)
        self.symop: List[str] = list(raw["symop"])
        self.shift: List[tuple] = [tuple(s) for s in raw["shift"]]
        self.origin: np.ndarray = np.asarray(raw["origin"], dtype=np.float64)
        self.notes: List[str] = list(raw["notes"])
        self._arg = arg

    def run(self, threads: Optional[int] = None, *, detail: bool = False) -> RunResult:
        """The exact program on these files (``ovira.run``)."""
        return run(self.files["ovira.cnt"], self.files["ovira.dat"], threads, detail=detail)

    def __repr__(self) -> str:
        guests = self.prep_json.get("guests", {}).get("atoms", [])
        return (f"<ovira prepared run {self.prep_json['settings']['title']!r}: {len(self.caller_index)} atoms, "
                f"{len(guests)} guest(s), step {self.prep_json['settings']['step']:g}>")


def prepare(structure: Any, guests: Guests = "auto", probe: float = 0.0, step: float = DEFAULT_STEP,
            radii: Union[str, Any] = "bondi", radius: Radius = None, *, clip_sphere: Optional[Sequence[float]] = None,
            view: str = "all", used: Union[str, Sequence[int], None] = None, bonds: bool = True,
            within: float = DEFAULT_WITHIN, box: Optional[Sequence[float]] = None, conformer: int = -1) -> Prepared:
    """The run files that ``ovira-prep STRUCTURE -o RUN_DIR`` writes, in memory.

    ``structure``: a path (str or pathlib.Path; CIF, mmCIF, PDB, XYZ,
    extended XYZ, CML, as ovira-prep reads them), ASE Atoms, a gemmi
    Structure or SmallStructure, a pymatgen Structure or Molecule, an RDKit
    Mol with a conformer (``conformer`` picks one), ``(elements, positions)``
    or ``(elements, positions, cell)``, or ``ovira.Structure``.

    ``guests``: ``"auto"`` (one dummy guest at the centre of the largest
    empty sphere), ``"auto:N"``, a selection as ``--guest`` takes (labels,
    elements, residue names, 1-based indices, comma-separated), a list of
    0-based atom indices, or one point ``(x, y, z)`` in floats.
    ``probe``: added to every host radius (Å). ``step``: ovira's grid step.
    ``radii``: ``"bondi"``, ``"alvarez"`` or a table file; ``radius``
    overrides, ``{"C": 1.70}`` or ``"C=1.70"``. ``clip_sphere``: only the
    void inside (x, y, z, r) counts. ``view``: ``"x"``, ``"y"``, ``"z"`` or
    ``"all"``. ``used``: used atoms (their radius cut to the nearest guest).
    ``bonds``: draw bonds. ``within``: crystals take atom images within this
    distance of a guest. ``box``: a fixed range (x1, x2, y1, y2, z1, z2).

    Raises InputError for a structure or option ovira-prep cannot use, with
    its message; UsageError for an argument of the wrong type or value.
    Nothing is written to disk.
    """
    arg = resolve(structure, conformer)
    options = prep_options(arg, guests=guests, probe=probe, step=step, radii=radii, radius=radius, view=view,
                           used=used, bonds=bonds, within=within, box=box, clip_sphere=clip_sphere)
    return Prepared(_ovira.prepare(arg.for_cpp(), options), arg)
