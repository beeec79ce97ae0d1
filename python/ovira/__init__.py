"""ovira from Python: the void a structure leaves around its guests.

    import ovira
    c = ovira.cavity(atoms)            # ASE, gemmi, pymatgen, RDKit, arrays or a path
    c.volume, c.status, c.lining_atoms, c.planes[3].area

``cavity`` is the checked run of ``ovira-prep --run``: it chooses the step,
seals the guests' region with a clipping sphere where the host has one,
runs the engine and says whether the volume is the guests' cavity.
``cavities`` finds every cavity of a structure, each with its own checked
run. ``prepare`` gives ovira-prep's run files without running them, ``run`` the
exact program on its two input files, in memory; ``pores`` a periodic
framework's pore descriptors (LCD, PLD, dimensionality, volumes), as
ovira-pores measures them. Nothing is written to disk
or printed unless asked; the GIL is released while the engine works.
Reference: docs/python.md.
"""

from ._cavities import Cavities, FoundCavity, cavities
from ._cavity import Cavity, CavityView, cavity
from ._errors import InputError, OviraError, UsageError
from ._ovira import __version__
from ._pores import Pores, pores, probe_presets
from ._prepare import Prepared, prepare
from ._results import Grid, RunResult, RunView
from ._run import run
from ._structures import Structure, to_structure

__all__ = [
    "Cavities",
    "Cavity",
    "CavityView",
    "FoundCavity",
    "Grid",
    "InputError",
    "OviraError",
    "Pores",
    "Prepared",
    "RunResult",
    "RunView",
    "Structure",
    "UsageError",
    "__version__",
    "cavities",
    "cavity",
    "pores",
    "prepare",
    "probe_presets",
    "run",
    "to_structure",
]
