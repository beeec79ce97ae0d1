"""ovira.cavity: the checked run of ``ovira-prep --run``, numbers and arrays back."""

from __future__ import annotations

import functools
import html
import json
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _ovira
from ._errors import UsageError
from ._options import (DEFAULT_MIN_STEP, DEFAULT_STEP, DEFAULT_WITHIN, Guests, Radius, cap_option, number, prep_options,
                       sphere_option)
from ._prepare import text_of
from ._results import Grid, RunResult, RunView, table
from ._run import thread_count
from ._structures import StructureArgument, resolve

def dat_origin(structure_text: bytes) -> Tuple[float, float, float]:
    """The ORIGIN line ovira-prep writes first into ovira.dat (cols 11-40,
    x, y, z): the engine's coordinates are the file's minus it."""
    first = structure_text.split(b"\n", 1)[0].decode("latin-1")
    if not first.startswith("ORIGIN"):
        return (0.0, 0.0, 0.0)
    return (float(first[10:20]), float(first[20:30]), float(first[30:40]))


@dataclass(frozen=True)
class CavityView:
    """One view of the cavity's run.

    ``status`` is the report's verdict on the view (``enclosed``: the
    guests' free region closed inside the range: a cavity; ``escaped``,
    ``not reached``, ``open host``, ``fixed box``, ``not counted`` are not;
    the rules are in docs/ovira-report.md) and ``reason`` says why;
    ``volume`` its volume (Å³, the planes' areas summed as the engine sums
    them), ``exact_volume`` the volume from the planes' exact section areas.
    ``planes`` is a record array with ``w`` and ``area`` per plane (and each
    plane's range box); ``grid`` the counted points.
    """

    view: int
    axis: str
    status: str
    volume: float
    exact_volume: Optional[float]
    reason: str
    planes: np.recarray = field(repr=False)
    run_view: RunView = field(repr=False)

    @property
    def cavity(self) -> bool:
        return self.status in ("enclosed", "clipped")

    @property
    def grid(self) -> Grid:
        grid = self.run_view.grid
        assert grid is not None
        return grid


class Cavity:
    """The void around the guests, as ``ovira-prep --run`` measures and checks it.

    Quantities (lengths in Å, volumes in Å³, positions in the structure's
    own frame):

    - ``volume``: the void's volume, the free space around the guests that
      no atom sphere covers, counted on the run's grid (the last view's, as
      ovira reports it); ``status`` is ``"enclosed"`` when every view is a
      cavity (the guests' free region is closed inside the range and it is
      all that was counted), else the first view's status that is not
      (``escaped``, ``not reached``, ``open host``, ``fixed box``,
      ``pocket``, ``not counted``); ``"clipped"`` when a view's region is
      closed by the clipping sphere, not by the atoms; ``"capped"`` when a
      cap closed its windows (``cap``). ``cavity`` is true for all three. A volume
      that is not a cavity is a status, not an exception.
    - ``step``: the grid step of the run taken (chosen as the largest of
      0.2, 0.1, 0.05, 0.02, 0.01 not above 1/30 of ``empty_diameter``, the
      diameter of the empty sphere at the guests' centre, unless given);
      ``attempts`` every step tried (a run that is not a cavity is retried at
      half the step down to ``min_step``).
    - ``clip_sphere``: the sphere (x, y, z, r) around the guests whose
      surface lies inside the host atoms, which seals the cavity off from
      the outside, or None (an open host, or clip="none").
    - ``views``: per view its status, volume and planes; ``planes[v]`` the
      record array of view v's planes with ``w`` (the plane's position along
      its axis) and ``area`` (its free area × step: the plane's part of
      the volume, Å³); ``grid`` (and ``grids[v]``) the counted points as a
      3-D uint8 array with ``origin`` and ``step``.
    - ``surface_area``: the contact surface on the host atoms (over the
      capped region for a capped cavity, over the dent for a pocket), None
      when not measured; ``cap_surface_area``: a capped cavity's part on
      its caps (the closing windows' discs), else None.
    - ``lining_atoms``: the atoms that line the void (for a capped cavity
      or a pocket those with a share of its region's surface), as sorted indices into
      the structure as it was given (the file's atom or site order, or the
      object's); a crystal's images of one site give its index once.
      ``lining`` lists every lining atom of the run with its image.
    - ``accessible_volume`` (the region the probe's centre reaches: the
      volume of a cavity) and ``occupiable_volume`` (the union of the probe
      balls centred there), None when the run is no cavity
      (docs/quantities.md); ``windows``: the windows a cap closed (see
      ``cap``), empty when the atoms close the cavity.
    - ``run``: the engine's own result for the run taken (log, drawing,
      every plane's circles, arcs and free runs); ``files`` the files of
      the run folder ``ovira-prep --run`` would write, as bytes (held in
      memory, never written); ``prep_json`` its prep.json; ``notes`` what ovira-prep
      would say on standard error.

    ``to_json()`` gives ovira-report's ``ovira.json`` for the run, and in a
    notebook the cavity shows as ovira-report's section viewer.
    """

    accessible_volume: Optional[float] = None
    occupiable_volume: Optional[float] = None

    def __init__(self, raw: Dict[str, Any], arg: StructureArgument) -> None:
        self.files: Dict[str, bytes] = dict(raw["files"])
        self.notes: List[str] = list(raw["notes"])
        self.empty_diameter: float = float(raw["empty_diameter"])
        self.clip_sphere: Optional[Tuple[float, ...]] = tuple(raw["clip_sphere"]) if raw["clip_sphere"] else None
        self.attempts: List[Dict[str, Any]] = list(raw["attempts"])
        last = self.attempts[-1]
        self.step: float = float(last["step"])
        self.status: str = str(last["status"])
        self.cavity: bool = bool(raw["cavity"])
        self.volume: Optional[float] = last["volume"]
        self.accessible_volume = last["accessible_volume"]
        self.occupiable_volume = last["occupiable_volume"]
        origin = dat_origin(self.files["ovira.dat"])
        self.run: RunResult = RunResult(raw["detail"], shift=origin)
        views = []
        for outcome, run_view in zip(last["views"], self.run.views):
            views.append(CavityView(view=int(outcome["view"]), axis=run_view.axes[2], status=outcome["status"],
                                    volume=float(outcome["volume"]),
                                    exact_volume=None if outcome["exact_volume"] is None else float(outcome["exact_volume"]),
                                    reason=outcome["reason"], planes=run_view.planes, run_view=run_view))
        self.views: List[CavityView] = views
        self.planes: Dict[int, np.recarray] = {v.view: v.planes for v in views}
        # Where each of ovira's atoms came from.
        caller = np.asarray(raw["caller_index"], dtype=np.int64)
        self._caller_index = caller
        lining = self.run.lining_atoms
        # A capped cavity (or a pocket's dent) is lined by the atoms that bound
        # its own region, as prep.json's result lists them, not the exact
        # run's open region.
        result = json.loads(self.files["prep.json"]).get("run", {}).get("result") or {}
        if result.get("lining") == "region":
            lining = np.asarray([int(a["number"]) - 1 for a in result.get("lining_atoms", [])], dtype=np.int64)
        self.surface_area: Optional[float] = result.get("surface_area")
        self.cap_surface_area: Optional[float] = result.get("cap_surface_area")
        index = caller[lining] if len(lining) else np.zeros(0, dtype=np.int64)
        self.lining_atoms: np.ndarray = np.unique(index[index >= 0])
        atoms = self.run.atoms
        labels = arg.structure.labels if arg.structure is not None else None
        source_labels = raw["label"]
        keep = [n for n, i in zip(lining, index) if i >= 0]
        self.lining: np.recarray = table({
            "atom": np.asarray(keep, dtype=np.int64),
            "index": caller[keep] if keep else np.zeros(0, dtype=np.int64),
            "label": np.array([labels[caller[n]] if labels else source_labels[n] for n in keep],
                              dtype=object),
            "symop": np.array([raw["symop"][n] for n in keep], dtype=object),
            "shift": np.array([raw["shift"][n] for n in keep], dtype=np.int64).reshape(-1, 3),
            "x": atoms.x[keep] + origin[0], "y": atoms.y[keep] + origin[1], "z": atoms.z[keep] + origin[2],
            "radius": atoms.radius[keep],
            "covered": atoms.state[keep] == 2,
        }, ("atom", "index", "label", "symop", "shift", "x", "y", "z", "radius", "covered"))

    @functools.cached_property
    def prep_json(self) -> Dict[str, Any]:
        """The run's prep.json as a dict (docs/prep-json.md)."""
        return json.loads(self.files["prep.json"])

    @property
    def windows(self) -> List[Dict[str, Any]]:
        """The windows a cap closed, largest first (each a dict of
        ``diameter``, ``centre``, ``rim_atoms`` labels, ``cap_area``, ...);
        empty when the atoms alone close the cavity."""
        return list(self.prep_json["run"]["result"]["windows"])

    @property
    def grids(self) -> Dict[int, Grid]:
        """Each view's counted points, by view number."""
        return {v.view: v.grid for v in self.views}

    @property
    def grid(self) -> Grid:
        """The counted points of the view whose volume is ``volume`` (the last)."""
        return self.views[-1].grid

    def view(self, number: int) -> CavityView:
        """The view with planes along x (1), y (2) or z (3)."""
        for v in self.views:
            if v.view == number:
                return v
        raise KeyError(f"the run has no view {number}; it has {[v.view for v in self.views]}")

    def to_json(self) -> str:
        """ovira-report's ovira.json for this run (docs/ovira-json.md), as text.

        Made as ovira-report makes it of the run folder, in memory: the
        engine runs once more on the files; nothing is written."""
        return text_of(_ovira.report_json(self.files))

    def viewer_html(self) -> str:
        """ovira-report's section viewer: one self-contained HTML page."""
        return text_of(_ovira.viewer_page(self.files))

    def _repr_html_(self) -> str:
        # The page in a frame of its own: its script and style stay out of
        # the notebook's, and it runs as the page it is.
        page = html.escape(self.viewer_html(), quote=True)
        return (f'<iframe srcdoc="{page}" sandbox="allow-scripts" title="ovira section viewer" '
                'style="width: 100%; height: 720px; border: 1px solid #ccc"></iframe>')

    def __repr__(self) -> str:
        volume = "none" if self.volume is None else f"{self.volume:.3f}"
        views = ", ".join(f"view {v.view} {v.volume:.3f} {v.status}" for v in self.views)
        return f"<ovira cavity {self.run.title!r}: volume {volume}, {self.status}, step {self.step:g} ({views})>"


def cavity(structure: Any, guests: Guests = "auto", probe: float = 0.0, cap: Union[None, str, float] = None,
           step: Optional[float] = None, radii: Union[str, Any] = "bondi", radius: Radius = None,
           clip: Union[str, Sequence[float]] = "auto", view: str = "all", *,
           used: Union[str, Sequence[int], None] = None, bonds: bool = True, within: float = DEFAULT_WITHIN,
           box: Optional[Sequence[float]] = None, min_step: float = DEFAULT_MIN_STEP, threads: Optional[int] = None,
           conformer: int = -1) -> Cavity:
    """The cavity around the guests: the checked run of ``ovira-prep --run``.

    ``structure``: a path (str or pathlib.Path: CIF, mmCIF, PDB, XYZ,
    extended XYZ, CML), ASE Atoms (cell and pbc respected: periodic along
    all three axes or none), a gemmi Structure or SmallStructure, a pymatgen
    Structure or Molecule, an RDKit Mol with a conformer (``conformer``
    picks one), ``(elements, positions)``, ``(elements, positions, cell)``
    or ``ovira.Structure``.

    ``guests``: what sits in the void. ``"auto"``: one dummy guest at the
    centre of the largest empty sphere; ``"auto:N"`` the N largest; a
    selection as ``ovira-prep --guest`` takes (labels, elements, residue
    names or 1-based indices, comma-separated); a list of 0-based atom
    indices; or one point ``(x, y, z)`` in floats.
    ``probe``: added to every host radius (Å): the volume a probe's centre
    can reach (1.4 for water closes the windows of zeolite cages).
    ``cap``: how the windows of an open host are closed where its atoms do
    not close the cavity (docs/ovira-prep.md, "Caps and windows"): None
    (the default: ``"windows"`` for a crystal, ``"probe:5"`` for a
    molecule), ``"none"`` (no cap: an open host's region escapes),
    ``"windows"`` (each window closed at its bottleneck), ``"probe:R"`` or
    the number R (the outside is what a ball of radius R coming from far
    away covers). A capped cavity has the status ``capped``.
    ``step``: the grid step; None chooses it from the cavity's size.
    ``radii``: ``"bondi"``, ``"alvarez"`` or a table file of "Element
    radius" lines; ``radius``: overrides, ``{"C": 1.70}`` or ``"C=1.70"``.
    ``clip``: ``"auto"`` seals the guests' region with a clipping sphere
    where the host has one (and runs in a fixed box around it), ``"none"``
    runs without, a sphere (x, y, z, r) is used as given.
    ``view``: planes along ``"x"``, ``"y"``, ``"z"`` or ``"all"`` three.
    ``used``: used atoms; ``bonds``: draw bonds; ``within``: crystals take
    the atom images within this distance of a guest; ``box``: a fixed range
    (x1, x2, y1, y2, z1, z2); ``min_step``: the finest retry;
    ``threads``: the engine's threads for its run in memory (None: as
    OVIRA_THREADS says, else the engine's choice).

    Returns a ``Cavity`` (``help(ovira.Cavity)`` tells every quantity):

    - ``volume`` (Å³): the free space around the guests that no atom sphere
      covers, counted on the run's grid (the sum of its planes' free areas
      times the step); ``status``: ``"enclosed"`` when every view is a
      cavity, the guests' free region closed inside the range; else why it
      is not (``escaped``: the outside was counted; ``not reached``,
      ``open host``, ``fixed box``, ``not counted``); ``"clipped"`` when the
      clipping sphere closes the region; ``cavity`` is true for
      ``enclosed`` and ``clipped``.
    - ``views``: each view's status, volume and exact-area volume;
      ``planes[v].w`` and ``planes[v].area`` (Å²) per plane of view v.
    - ``grid``: the counted points, a 3-D uint8 array along x, y, z with
      ``origin`` and ``step``.
    - ``lining_atoms``: indices, into the structure as given, of the atoms
      that line the void.
    - ``to_json()``: ovira-report's ovira.json; in a notebook the cavity
      shows as the section viewer.
    Raises InputError when ovira-prep cannot use the structure or options
    (its message names the file and line) and UsageError for arguments of
    the wrong type or value. The checked run is made in memory, each step's
    engine run once: nothing is written (no scratch folder either) and
    nothing printed. The GIL is released.
    """
    arg = resolve(structure, conformer)
    if isinstance(clip, str):
        if clip not in ("auto", "none"):
            raise UsageError(f"clip: give \"auto\", \"none\" or a sphere (x, y, z, r), not {clip!r}")
        clip_mode, clip_sphere = clip, None
    else:
        clip_mode, clip_sphere = "auto", sphere_option(clip, "clip")
    step_given = step is not None
    options = prep_options(arg, guests=guests, probe=probe, step=step if step_given else DEFAULT_STEP, radii=radii,
                           radius=radius, view=view, used=used, bonds=bonds, within=within, box=box,
                           clip_sphere=clip_sphere)
    choices = {"clip": clip_mode, "step_given": step_given,
               "min_step": number(min_step, "min_step", 0.001, 10.0, low_inclusive=True),
               "cap": cap_option(cap, options["probe"])}
    raw = _ovira.checked_run(arg.for_cpp(), options, choices, thread_count(threads))
    return Cavity(raw, arg)
