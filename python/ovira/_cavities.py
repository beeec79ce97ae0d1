"""ovira.cavities: every cavity of a structure, as ``ovira-prep --cavities all --run`` finds them, in memory."""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _ovira
from ._errors import OviraError, UsageError
from ._options import DEFAULT_MIN_STEP, DEFAULT_STEP, DEFAULT_WITHIN, Radius, cap_option, number, numbers, prep_options
from ._run import thread_count
from ._structures import resolve

CANDIDATES = 200  # the empty spheres looked at, at most (ovira-prep's --cavity N takes N up to it)


@dataclass(frozen=True)
class FoundCavity:
    """One cavity of the structure: an entry of cavities.json.

    ``id`` (1, 2, ... largest first), ``kind`` (``"enclosed"``: its checked
    run closed it; ``"capped"``: a cap closed it at its windows;
    ``"pocket"``: a molecule's region open to the outside, or a dent the
    large probe reaches into (its volume in ``pocket_volume``);
    ``"channel"``: a periodic structure's open region), ``centre`` (x, y, z,
    the structure's frame, Å), ``largest_sphere_diameter`` (the empty sphere
    there, to the atoms' surfaces, Å), ``accessible_volume`` and
    ``occupiable_volume`` (Å³) and ``surface_area`` (the contact surface,
    Å²), None unless enclosed (a capped one has its capped volume as
    ``accessible_volume`` and its surface over the capped region); ``windows`` its run's windows,
    largest first (dicts of ``diameter``, ``centre``, ``rim_atoms``, ...;
    ``entry["pore_limiting_diameter"]`` is the largest's diameter);
    ``lining_atoms`` the atoms lining it, as sorted indices into the
    structure as it was given (a crystal's images of one site give its
    index once); ``status`` its checked run's verdict (docs/ovira-report.md).
    ``entry`` is its cavities.json object as a dict (its ``lining_atoms``
    are the run's own atoms with their numbers, names and areas; with
    ``merged_candidates``).
    """

    id: int
    kind: str
    centre: Tuple[float, float, float]
    largest_sphere_diameter: float
    accessible_volume: Optional[float]
    occupiable_volume: Optional[float]
    surface_area: Optional[float]
    windows: List[Any]
    lining_atoms: np.ndarray = field(repr=False)
    status: str
    entry: Dict[str, Any] = field(repr=False, compare=False)

    @property
    def enclosed(self) -> bool:
        return self.kind == "enclosed"

    @property
    def pocket_volume(self) -> Optional[float]:
        """A pocket's dent under the large probe's surface (Å³), else None."""
        return self.entry.get("pocket_volume")


class Cavities(List[FoundCavity]):
    """The cavities of a structure, largest first: a list of ``FoundCavity``.

    ``candidates``: the empty spheres above the size floor that were looked
    at; ``min_cavity`` the floor taken (with a probe at least its
    diameter); ``document`` the cavities.json document as a dict, and
    ``to_json()`` its text, as ``ovira-prep --cavities all --run`` writes it
    (docs/ovira-prep.md, "Every cavity"; ``folder`` names the folder that
    run would make, though nothing is written here).
    """

    def __init__(self, raw: Dict[str, Any]) -> None:
        self._json: str = str(raw["json"])
        self.document: Dict[str, Any] = json.loads(self._json)
        found = []
        for entry, index in zip(self.document["cavities"], raw["lining_index"]):
            found.append(FoundCavity(
                id=int(entry["id"]), kind=str(entry["kind"]), centre=tuple(float(x) for x in entry["centre"]),
                largest_sphere_diameter=float(entry["largest_sphere_diameter"]),
                accessible_volume=entry["accessible_volume"], occupiable_volume=entry["occupiable_volume"],
                surface_area=entry["surface_area"], windows=list(entry["windows"]),
                lining_atoms=np.asarray(index, dtype=np.int64), status=str(entry["status"]),
                entry=entry))
        super().__init__(found)
        self.candidates: int = int(self.document["candidates"])
        self.min_cavity: float = float(self.document["min_cavity"])

    def to_json(self) -> str:
        """The cavities.json document, as text."""
        return self._json

    def __repr__(self) -> str:
        items = ", ".join(f"{c.id} {c.kind}" + ("" if c.accessible_volume is None else f" {c.accessible_volume:.3f}")
                          for c in self)
        return f"<ovira cavities: {len(self)} ({items})>"


def cavities(structure: Any, probe: float = 0.0, radii: Union[str, Any] = "bondi", radius: Radius = None,
             min_cavity: float = 1.0, pick: Optional[int] = None, at: Optional[Sequence[float]] = None,
             step: Optional[float] = None, threads: Optional[int] = None, *, cap: Union[None, str, float] = None,
             clip: str = "auto", view: str = "all",
             bonds: bool = True, within: float = DEFAULT_WITHIN, min_step: float = DEFAULT_MIN_STEP,
             conformer: int = -1) -> Cavities:
    """Every cavity of the structure: ``ovira-prep STRUCTURE --cavities all --run`` in memory.

    The candidates are the largest empty spheres (at most 200, each at least
    ``min_cavity`` Å across, and with a probe at least its diameter),
    largest first; each one not inside a cavity already found gets its own
    checked run (as ``ovira.cavity`` makes it) with a dummy guest at its
    centre; a cavity whose region holds an earlier one is that one. Returns
    ``Cavities``, a list of ``FoundCavity`` (``id``, ``kind``, ``centre``,
    ``largest_sphere_diameter``, ``accessible_volume``,
    ``occupiable_volume``, ``surface_area``, ``windows``, ``lining_atoms``,
    ``status``) with ``to_json()``: the cavities.json document.

    ``structure``: anything ``ovira.cavity`` takes (a path, ASE Atoms, a
    gemmi or pymatgen structure, an RDKit Mol, arrays, ``ovira.Structure``).
    ``probe``: added to every radius (Å; 1.4 closes a zeolite cage's
    windows to water). ``radii``: ``"bondi"``, ``"alvarez"`` or a table
    file; ``radius``: overrides, ``{"C": 1.70}`` or ``"C=1.70"``.
    ``min_cavity``: the size floor, the largest empty sphere's diameter (Å).
    ``pick``: only cavity N (1 the largest; the ones before it are still
    measured to know its number); ``at``: only the cavity holding the point
    (x, y, z) of the structure's frame. ``step``: the grid step of every
    run (None: chosen per cavity from its size). ``threads``: the engine's
    threads (None: as OVIRA_THREADS says). ``clip``, ``view``, ``bonds``,
    ``cap``, ``within``, ``min_step``, ``conformer``: as ``ovira.cavity`` takes them.

    Raises InputError when ovira-prep cannot use the structure or options
    (a missing radius, no cavity N) and UsageError for arguments of the
    wrong type or value. Nothing is written or printed; the GIL is released
    while the runs work.
    """
    arg = resolve(structure, conformer)
    if clip not in ("auto", "none"):
        raise UsageError(f"clip: give \"auto\" or \"none\", not {clip!r}")
    if pick is not None and at is not None:
        raise UsageError("give either pick or at, not both")
    if pick is not None and (isinstance(pick, bool) or not isinstance(pick, (int, np.integer))
                             or not 1 <= pick <= CANDIDATES):
        raise UsageError(f"pick: give a whole number from 1 to {CANDIDATES}, not {pick!r}")
    step_given = step is not None
    options = prep_options(arg, guests="auto", probe=probe, step=step if step_given else DEFAULT_STEP, radii=radii,
                           radius=radius, view=view, used=None, bonds=bonds, within=within, box=None,
                           clip_sphere=None)
    choices = {"clip": clip, "step_given": step_given,
               "min_step": number(min_step, "min_step", 0.001, 10.0, low_inclusive=True),
               "cap": cap_option(cap, float(probe))}
    search = {"pick": 0 if pick is None else int(pick),
              "at": None if at is None else list(numbers(at, 3, "at (x, y, z)")),
              "min_cavity": number(min_cavity, "min_cavity", 0.0, 100.0, low_inclusive=True)}
    count = thread_count(threads)
    try:
        raw = _ovira.cavities(arg.for_cpp(), options, choices, search, count)
    except ValueError as e:
        if isinstance(e, OviraError):  # InputError is a ValueError too
            raise
        raise UsageError(str(e)) from None
    return Cavities(raw)


__all__: Tuple[str, ...] = ("Cavities", "FoundCavity", "cavities")
