"""What a run gives back: the engine's result record as Python objects.

``RunResult`` wraps the dict the extension module makes from
``ovira::Result``; tables (planes, circles, arcs, free runs, atoms) are numpy
record arrays, so ``view.planes.w`` and ``view.planes.area`` are arrays.
"""

from __future__ import annotations

import functools
from dataclasses import dataclass
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

from . import _ovira

AXES = ("x", "y", "z")


def table(columns: Dict[str, Any], names: Sequence[str]) -> np.recarray:
    """A record array of the named columns, in that order; a column of rows
    (n x 3) is one field of three numbers."""
    arrays = [np.asarray(columns[n]) for n in names]
    rows = len(arrays[0])
    dtype = [(n, a.dtype, a.shape[1:]) if a.ndim > 1 else (n, a.dtype) for n, a in zip(names, arrays)]
    out = np.recarray(rows, dtype=dtype)
    for n, a in zip(names, arrays):
        out[n] = a
    return out


PLANE_FIELDS = ("w", "area", "volume", "free_points", "volume_before", "u_min", "u_max", "v_min", "v_max", "clip_u", "clip_v", "clip_r2",
                "lines", "points")
CIRCLE_FIELDS = ("plane", "atom", "u", "v", "radius", "guest", "outlined")
ARC_FIELDS = ("plane", "atom", "u", "v", "radius", "start_deg", "end_deg")
RUN_FIELDS = ("plane", "line", "first_point", "count")


@dataclass(frozen=True)
class Grid:
    """The grid points a view counted as free.

    ``points[i, j, k]`` is 1 for a counted point at ``origin + (i, j, k) *
    step`` along x, y and z (the array's axes are the model's, whatever the
    view's plane direction), 0 elsewhere. Each point stands for a cube of
    edge ``step``: ``points.sum() * step**3`` is the view's volume (added in
    another order than the engine's, so equal up to rounding).
    """

    points: np.ndarray
    origin: np.ndarray
    step: float
    view: int

    @property
    def volume(self) -> float:
        """Counted points times the cell volume step³, in Å³."""
        return float(self.points.sum(dtype=np.int64)) * self.step ** 3

    def positions(self) -> np.ndarray:
        """The centres of the counted points, one row x, y, z each."""
        return self.origin + np.argwhere(self.points > 0) * self.step


class RunView:
    """One view of a run: the planes along one axis and their sum.

    ``view`` is 1 (planes along x), 2 (along y) or 3 (along z); ``axes`` the
    model axes shown as u, v and w (w across the planes); ``volume`` the sum
    of the planes' volumes in Å³; ``box`` the range box it ended with (u min,
    u max, v min, v max, w min, w max).

    ``planes`` is a record array with ``w`` (the plane's position), ``area``
    (its free area: free grid points × step², Å²), ``volume`` (its part of
    the view's volume, Å³, as the engine adds it: summed in plane order from
    0.0 they are the view's volume to the last bit), ``free_points``,
    ``volume_before`` (the view's volume before the plane), the plane's
    range box (``u_min`` ... ``v_max``), clip circle (``clip_u``,
    ``clip_v``, ``clip_r2``; 0 without one) and grid (``lines``, ``points``
    per line).

    With plane detail, ``circles``, ``arcs`` and ``free_runs`` are record
    arrays whose ``plane`` column indexes ``planes``, and ``grid`` holds the
    counted points; without it they are None.
    """

    def __init__(self, raw: Dict[str, Any], shift: Sequence[float] = (0.0, 0.0, 0.0)) -> None:
        self.view: int = int(raw["view"])
        self._axes: Tuple[int, int, int] = tuple(int(a) for a in raw["axes"])  # type: ignore[assignment]
        self.axes: Tuple[str, str, str] = tuple(AXES[a] for a in self._axes)  # type: ignore[assignment]
        self.step: float = float(raw["step"])
        self.volume: float = float(raw["volume"])
        self.box: Tuple[float, ...] = tuple(raw["box"])
        self.planes: np.recarray = table(raw["planes"], PLANE_FIELDS)
        self._detail: Optional[Dict[str, Any]] = raw.get("detail")
        self._shift = np.array(shift, dtype=np.float64)
        self._grid: Optional[Grid] = None

    # The detail's tables are made when first asked for: most callers want only a few.
    def _table(self, name: str, fields: Sequence[str]) -> Optional[np.recarray]:
        return None if self._detail is None else table(self._detail[name], fields)

    @functools.cached_property
    def circles(self) -> Optional[np.recarray]:
        return self._table("circles", CIRCLE_FIELDS)

    @functools.cached_property
    def arcs(self) -> Optional[np.recarray]:
        return self._table("arcs", ARC_FIELDS)

    @functools.cached_property
    def free_runs(self) -> Optional[np.recarray]:
        return self._table("free_runs", RUN_FIELDS)

    @property
    def grid(self) -> Optional[Grid]:
        """The counted points on one 3-D grid (None without plane detail)."""
        if self.free_runs is None:
            return None
        if self._grid is None:
            p, r = self.planes, self.free_runs
            points, origin_uvw = _ovira.counted_grid(
                np.ascontiguousarray(p.u_min), np.ascontiguousarray(p.v_min), np.ascontiguousarray(p.w),
                np.ascontiguousarray(p.lines), np.ascontiguousarray(p.points), np.ascontiguousarray(r.plane),
                np.ascontiguousarray(r.line), np.ascontiguousarray(r.first_point), np.ascontiguousarray(r.count),
                self.step)
            # From the view's (u, v, w) to the model's (x, y, z).
            order = tuple(int(i) for i in np.argsort(self._axes))
            origin = np.empty(3)
            for k, axis in enumerate(self._axes):
                origin[axis] = origin_uvw[k]
            self._grid = Grid(points=np.ascontiguousarray(np.transpose(points, order)), origin=origin + self._shift,
                              step=self.step, view=self.view)
        return self._grid

    def __repr__(self) -> str:
        return f"<ovira view {self.view} (planes along {self.axes[2]}): {len(self.planes)} planes, volume {self.volume:.3f}>"


ATOM_FIELDS = ("name", "x", "y", "z", "radius", "type", "guest", "state")


def atom_table(raw: Dict[str, Any]) -> np.recarray:
    xyz = np.asarray(raw["xyz"]).reshape(-1, 3)
    columns = {"name": np.array(raw["name"], dtype=object), "x": xyz[:, 0], "y": xyz[:, 1], "z": xyz[:, 2],
               "radius": raw["radius"], "type": raw["type"], "guest": np.asarray(raw["guest"], dtype=bool),
               "state": raw["state"]}
    return table(columns, ATOM_FIELDS)


class RunResult:
    """One run of the exact program, as ``ovira`` in a folder would make it.

    ``status`` is ovira's exit status (0 a complete run, 1 a fatal error,
    whose message, without ``#Error:``, is ``message``; ``stderr`` holds the
    bytes ovira writes to standard error). ``log`` and ``drawing`` are the
    bytes of ``ovira.log`` and ``ovira.ps`` (``b""`` when the run writes no
    drawing). ``volume`` is the log's volume in Å³ (the last view's; None
    after a fatal error), ``range`` the log's reach (x min, x max, y min,
    y max, z min, z max), ``step`` the grid step. ``views`` in the order the
    run did them (3, 2, 1 for all views). ``atoms`` is a record array of the
    structure file's atoms (name, model x, y, z, the run's radius, type,
    guest, state: 0 untouched, 1 outlined, 2 covered only); ``lining_atoms``
    the 0-based atoms that line the void and ``covered_atoms`` those only
    covered, both indices into ``atoms``.
    """

    def __init__(self, raw: Dict[str, Any], shift: Sequence[float] = (0.0, 0.0, 0.0)) -> None:
        self.status: int = int(raw["status"])
        self.message: str = raw["error"] if self.status != 0 else ""
        self.log: bytes = raw["log"]
        self.drawing: bytes = raw["drawing"]
        self.volume: Optional[float] = float(raw["volume"]) if self.status == 0 else None
        self.range: Tuple[float, ...] = tuple(raw["range"])
        self.step: float = float(raw["step"])
        self.title: str = raw["title"]
        self.atoms: np.recarray = atom_table(raw["atoms"])
        self.lining_atoms: np.ndarray = np.asarray(raw["lining_atoms"], dtype=np.int64)
        self.covered_atoms: np.ndarray = np.asarray(raw["covered_atoms"], dtype=np.int64)
        self.views: List[RunView] = [RunView(v, shift) for v in raw["views"]]

    @property
    def ok(self) -> bool:
        """The run completed (status 0)."""
        return self.status == 0

    @property
    def stderr(self) -> bytes:
        """What ovira writes to standard error: ``#Error:<message>`` and a line end after a fatal error."""
        return b"" if self.status == 0 else b"#Error:" + self.message.encode("latin-1") + b"\n"

    def view(self, number: int) -> RunView:
        """The view with planes along x (1), y (2) or z (3)."""
        for v in self.views:
            if v.view == number:
                return v
        raise KeyError(f"the run has no view {number}; it has {[v.view for v in self.views]}")

    def __repr__(self) -> str:
        if self.status != 0:
            return f"<ovira run: fatal error {self.message!r}>"
        return f"<ovira run {self.title!r}: volume {self.volume:.3f}, {len(self.views)} view(s), step {self.step:g}>"
