"""ovira.pores: the pore descriptors of a periodic framework, as ovira-pores measures them."""

from __future__ import annotations

import os
from typing import Any, Dict, List, Optional, Tuple, Union

from . import _ovira
from ._errors import UsageError
from ._options import Radius, number, radii_options, radius_overrides
from ._structures import resolve

DEFAULT_SPACING = 0.2
DEFAULT_SURFACE_DENSITY = 12.0
MAX_THREADS = 1024


def probe_presets() -> Dict[str, float]:
    """The named probes ``pores`` takes for ``probe``, with their radii (Å)."""
    return {name: radius for name, radius, _source in _ovira.probe_presets}


def _probe_option(probe: Union[float, str]) -> Union[float, str]:
    if isinstance(probe, str):
        if _ovira.probe_preset(probe) is None:
            raise UsageError(f"probe: {probe!r} is no preset; give a radius in Å or one of {', '.join(probe_presets())}")
        return probe
    return number(probe, "probe", 0.0, 100.0, low_inclusive=True)


def _threads_option(threads: Optional[int]) -> int:
    if threads is None:
        return 0  # one per core
    if isinstance(threads, bool) or not isinstance(threads, int) or not 1 <= threads <= MAX_THREADS:
        raise UsageError(f"threads: give a whole number from 1 to {MAX_THREADS} or None, not {threads!r}")
    return threads


class Pores:
    """The pore descriptors of a periodic structure over its unit cell.

    Every value of ovira-pores's JSON document (docs/ovira-pores.md) is an
    attribute of the same name; lengths in Å, volumes in Å³ and areas in Å²
    per cell unless the name says otherwise:

    - ``lcd``: largest cavity diameter, the largest included sphere
      (``lcd_sphere``: its ``diameter``, ``centre``, ``centre_fract``,
      ``exact``).
    - ``pld``: pore-limiting diameter, the largest sphere that travels
      through the crystal along a path that wraps the cell; ``pld_a``,
      ``pld_b``, ``pld_c`` along each axis (0: nothing passes), ``pld_axis``
      the axis of ``pld``; ``lifsp`` the largest included sphere along that
      path; ``passages`` each axis's bottleneck and included sphere.
    - at the probe radius ``probe`` (``probe_name`` for a preset):
      ``dimensionality`` (0-3), ``passes`` (``{"a": bool, ...}``),
      ``channels`` and ``pockets``; ``accessible_volume`` (AV, probe centres
      in channels), ``non_accessible_volume`` (NAV, in pockets),
      ``occupiable_volume`` and ``non_accessible_occupiable_volume``,
      ``void_fraction`` (AV / cell volume), ``non_accessible_void_fraction``,
      ``occupiable_fraction``, ``accessible_volume_per_gram`` (cm³/g),
      ``accessible_surface_area`` (ASA) and ``non_accessible_surface_area``,
      ``accessible_surface_area_per_gram`` (m²/g) and
      ``accessible_surface_area_per_volume`` (m²/cm³).
    - ``density`` (g/cm³), ``mass`` (amu per cell), ``atoms`` (in the cell),
      ``cell`` (``a``, ``b``, ``c``, ``alpha``, ``beta``, ``gamma``,
      ``volume``), ``radii`` (the table and the radius of each element).
    - ``errors`` (the sampling errors of the volumes and the area),
      ``method`` (the grid), ``notes`` (what ovira-pores would warn of),
      ``structure`` and ``name``.

    ``document`` is the whole document as a dict, ``to_json()`` its text as
    ``ovira-pores --json`` prints it.
    """

    lcd: float
    pld: float
    pld_a: float
    pld_b: float
    pld_c: float
    pld_axis: Optional[str]
    lifsp: float
    dimensionality: int
    passes: Dict[str, bool]
    channels: int
    pockets: int
    accessible_volume: float
    non_accessible_volume: float
    occupiable_volume: float
    non_accessible_occupiable_volume: float
    void_fraction: float
    non_accessible_void_fraction: float
    occupiable_fraction: float
    accessible_volume_per_gram: float
    accessible_surface_area: float
    non_accessible_surface_area: float
    accessible_surface_area_per_gram: float
    accessible_surface_area_per_volume: float
    density: float
    mass: float
    atoms: int
    cell: Dict[str, float]
    probe: float
    probe_name: Optional[str]
    radii: Dict[str, Any]
    lcd_sphere: Dict[str, Any]
    passages: Dict[str, Any]
    errors: Dict[str, float]
    method: Dict[str, Any]
    notes: List[str]
    structure: str
    name: str

    def __init__(self, raw: Dict[str, Any]) -> None:
        self.document: Dict[str, Any] = dict(raw["document"])
        self._json: str = str(raw["json"])
        for key, value in self.document.items():
            setattr(self, key, value)

    def to_json(self) -> str:
        """The JSON document (schema_version 1), as ``ovira-pores --json`` prints it."""
        return self._json

    def __repr__(self) -> str:
        axes = " / ".join(f"{self.document[k]:.3f}" for k in ("pld_a", "pld_b", "pld_c"))
        return (f"<ovira pores {self.name!r}: LCD {self.lcd:.3f}, PLD {self.pld:.3f} (a/b/c {axes}), "
                f"dimensionality {self.dimensionality} at probe {self.probe:g}, VF {self.void_fraction:.4f}, "
                f"density {self.density:.4f}>")


def pores(structure: Any, probe: Union[float, str] = 0.0, radii: Union[str, "os.PathLike[str]"] = "bondi",
          radius: Radius = None, *, spacing: float = DEFAULT_SPACING,
          surface_density: float = DEFAULT_SURFACE_DENSITY, threads: Optional[int] = None,
          conformer: int = -1) -> Pores:
    """The pore descriptors of a periodic framework over its unit cell, as ``ovira-pores``.

    ``structure``: what ``ovira.cavity`` takes, with a unit cell: a path
    (CIF, mmCIF, PDB with CRYST1, extended XYZ with Lattice=), ASE Atoms
    with a cell, a gemmi Structure or SmallStructure, a pymatgen Structure,
    ``(elements, positions, cell)`` or ``ovira.Structure``.
    ``probe``: the probe radius in Å (0: a point, the geometric pore) or a
    preset's name (``probe_presets()``: "water", "n2", "co2", ...).
    ``radii``: ``"bondi"``, ``"alvarez"`` or a table file; ``radius``:
    overrides, ``{"O": 1.32, "Si": 0}`` or ``"O=1.32"``; 0 makes an element
    a point that blocks nothing beyond its centre.
    ``spacing``: the grid spacing (Å, 0.01 to 2) of the volumes and areas
    (the sphere diameters are exact whatever it is); ``surface_density``:
    surface points per Å²; ``threads``: None for one per core (the results
    do not depend on it).

    Returns a ``Pores`` (``help(ovira.Pores)`` tells every value). Raises
    InputError for a structure that cannot be measured (no unit cell, a
    cell of no volume, atoms on top of each other, an element without a
    radius) and UsageError for arguments of the wrong type or value. The GIL
    is released while it measures; nothing is written or printed.
    """
    arg = resolve(structure, conformer)
    options: Dict[str, Any] = {
        "probe": _probe_option(probe),
        "radius": radius_overrides(radius, zero=True),
        "spacing": number(spacing, "spacing", 0.01, 2.0, low_inclusive=True),
        "surface_density": number(surface_density, "surface_density", 0.0, 1000.0),
        "threads": _threads_option(threads),
    }
    options.update(radii_options(radii))
    return Pores(_ovira.pores(arg.for_cpp(), options))


__all__: Tuple[str, ...] = ("Pores", "pores", "probe_presets")
