"""The options of prepare and cavity, checked and turned into ovira-prep's.

Each option takes what ovira-prep's command line takes, with the same
bounds (docs/ovira-prep.md), in Python's types: numbers as numbers, points
as sequences, radii as a dict. A wrong type or value is a UsageError that
names the option.
"""

from __future__ import annotations

import math
import os
from typing import Any, Dict, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from ._errors import UsageError
from ._structures import StructureArgument, selection

Point = Sequence[float]
Guests = Union[str, Sequence[int], Sequence[Point], Point]
Radius = Union[None, str, Mapping[str, float], Sequence[str]]

DEFAULT_STEP = 0.1  # ovira-prep's step without --run
DEFAULT_WITHIN = 12.0
DEFAULT_MIN_STEP = 0.05


def number(value: Any, what: str, low: float, high: float, low_inclusive: bool = False) -> float:
    """A finite real in (low, high), or [low, high) with low_inclusive."""
    if isinstance(value, bool) or not isinstance(value, (int, float)) and not hasattr(value, "__float__"):
        raise UsageError(f"{what}: give a number, not {value!r}")
    v = float(value)
    above = v >= low if low_inclusive else v > low
    if not (math.isfinite(v) and above and v < high):
        side = "from" if low_inclusive else "above"
        raise UsageError(f"{what} must lie {side} {low:g} and below {high:g}, not {value!r}")
    return v


def numbers(value: Any, count: int, what: str) -> Tuple[float, ...]:
    if isinstance(value, (str, bytes)) or not hasattr(value, "__len__") or len(value) != count:
        raise UsageError(f"{what}: give {count} numbers")
    out = []
    for v in value:
        if isinstance(v, bool) or not hasattr(v, "__float__") or not math.isfinite(float(v)):
            raise UsageError(f"{what}: give {count} finite numbers, not {value!r}")
        out.append(float(v))
    return tuple(out)


def guest_options(guests: Guests, arg: StructureArgument) -> Dict[str, Any]:
    """guests: "auto", "auto:N", a selection, 0-based atom indices (ints), or
    one point (floats: a point of ints would read as indices)."""
    if isinstance(guests, str):
        text = guests.strip()
        if not text:
            raise UsageError("guests: give \"auto\", a selection, atom indices or a point")
        if text.startswith("auto"):
            return {"guest": text, "guest_at": None}
        return {"guest": selection(text, "guests", arg), "guest_at": None}
    try:
        values = np.asarray(guests)
    except (TypeError, ValueError):
        values = np.asarray([], dtype=object)
    if values.dtype.kind == "f" and values.shape in ((3,), (1, 3)):
        return {"guest": "", "guest_at": numbers(values.reshape(3), 3, "guests")}
    if values.dtype.kind == "f" and values.ndim == 2 and values.shape[1] == 3:
        raise UsageError("guests: ovira-prep places one guest at a point; give one point, or select guest "
                         "atoms (the run starts at their centre)")
    if values.dtype.kind in "iu" and values.ndim == 1 and values.size:
        return {"guest": selection([int(i) for i in values], "guests", arg), "guest_at": None}
    raise UsageError(f"guests: give \"auto\", \"auto:N\", a selection string, 0-based atom indices or one point "
                     f"(x, y, z as floats), not {guests!r}")


def radius_overrides(radius: Radius, zero: bool = False) -> Dict[str, float]:
    """radius: {"C": 1.70}, "C=1.70" or ["C=1.70", "Xe=2.16"]; with
    ``zero`` a radius may be 0 (an element as a point)."""
    if radius is None:
        return {}
    items: Dict[str, Any] = {}
    if isinstance(radius, Mapping):
        items = dict(radius)
    else:
        for item in [radius] if isinstance(radius, str) else list(radius):
            if not isinstance(item, str) or item.count("=") != 1:
                raise UsageError(f"radius: write ELEMENT=R, e.g. \"C=1.70\", or a dict {{'C': 1.70}}; not {item!r}")
            symbol, value = item.split("=")
            try:
                items[symbol.strip()] = float(value)
            except ValueError:
                raise UsageError(f"radius {item}: {value!r} is not a number") from None
    out = {}
    for symbol, value in items.items():
        if not isinstance(symbol, str) or not symbol:
            raise UsageError(f"radius: {symbol!r} is not an element symbol")
        out[symbol] = number(value, f"radius {symbol}", 0.0, 100.0, low_inclusive=zero)
    return out


def radii_options(radii: Union[str, "os.PathLike[str]"]) -> Dict[str, str]:
    """radii: "bondi", "alvarez", or the path of a table file."""
    if isinstance(radii, str) and radii in ("bondi", "alvarez"):
        return {"radius_table": radii, "radii_file": ""}
    if isinstance(radii, (str, os.PathLike)):
        return {"radius_table": "bondi", "radii_file": os.fsdecode(os.fspath(radii))}
    raise UsageError(f"radii: give \"bondi\", \"alvarez\" or the path of a table file, not {radii!r}")


def view_option(view: str) -> str:
    if view not in ("x", "y", "z", "all"):
        raise UsageError(f"view: choose \"x\", \"y\", \"z\" or \"all\", not {view!r}")
    return view


def cap_option(cap: Any, probe: float) -> Optional[str]:
    """ovira-prep's --cap: None (windows for a crystal, probe:5 for a
    molecule), "none", "windows", "probe:R" or the large probe's radius R."""
    if cap is None:
        return None
    if isinstance(cap, str):
        if cap in ("none", "windows"):
            return cap
        if cap.startswith("probe:"):
            try:
                radius = float(cap[6:])
            except ValueError:
                raise UsageError(f"cap: write probe:R with R a number, e.g. probe:5, not {cap!r}") from None
        else:
            raise UsageError(f"cap: choose None, \"none\", \"windows\" or \"probe:R\" (e.g. probe:5), not {cap!r}")
    else:
        radius = number(cap, "cap", 0.0, 50.0)
    radius = number(radius, "cap's large probe", 0.0, 50.0 + 1e-12)
    if not radius > probe:
        raise UsageError(f"cap: the large probe ({radius:g}) must be larger than the probe ({probe:g})")
    return f"probe:{radius!r}"


def box_option(box: Any) -> Optional[Tuple[float, ...]]:
    if box is None or (isinstance(box, str) and box == "auto"):
        return None
    b = numbers(box, 6, "box (x1, x2, y1, y2, z1, z2)")
    if not (b[0] < b[1] and b[2] < b[3] and b[4] < b[5]):
        raise UsageError("box: each minimum must lie below its maximum (x1, x2, y1, y2, z1, z2)")
    return b


def sphere_option(sphere: Any, what: str) -> Optional[Tuple[float, ...]]:
    if sphere is None:
        return None
    s = numbers(sphere, 4, f"{what} (x, y, z, r)")
    if not s[3] > 0:
        raise UsageError(f"{what}: the radius must be above 0")
    return s


def prep_options(arg: StructureArgument, *, guests: Guests, probe: float, step: float, radii: Any, radius: Radius,
                 view: str, used: Union[str, Sequence[int], None], bonds: bool, within: float, box: Any,
                 clip_sphere: Any) -> Dict[str, Any]:
    """The options ovira-prep's preparation takes, as the extension module reads them."""
    if not isinstance(bonds, bool):
        raise UsageError("bonds: give True or False")
    options: Dict[str, Any] = {
        "probe": number(probe, "probe", 0.0, 10.0, low_inclusive=True),
        "step": number(step, "step", 0.0, 10.0),
        "radius": radius_overrides(radius),
        "view": view_option(view),
        "used": selection(used, "used", arg),
        "bonds": bonds,
        "within": number(within, "within", 0.0, 1000.0),
        "box": box_option(box),
        "clip_sphere": sphere_option(clip_sphere, "clip_sphere"),
    }
    options.update(radii_options(radii))
    options.update(guest_options(guests, arg))
    return options
