"""ovira.run: the exact program on two inputs, in memory."""

from __future__ import annotations

import os
from typing import Optional, Tuple, Union

from . import _ovira
from ._errors import UsageError
from ._results import RunResult

EngineInput = Union[str, bytes, bytearray, memoryview, "os.PathLike[str]"]

MAX_THREADS = 256  # the engine's limit (OVIRA_THREADS takes 1 to 256)


def engine_input(value: EngineInput, what: str) -> Tuple[bytes, bool]:
    """An input as the bytes of its text, or of its path, and which it is."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value), False
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape"), False
    if isinstance(value, os.PathLike):
        path = os.fsencode(value)
        if b"\0" in path:
            raise UsageError(f"{what}: a path cannot hold a NUL byte")
        return path, True
    raise UsageError(f"{what}: give the file's text (str or bytes) or its path (pathlib.Path), "
                     f"not {type(value).__name__}")


def thread_count(threads: Optional[int]) -> int:
    """The engine's thread count: OVIRA_THREADS when None (as the program
    reads it), else the number given; 0 lets the engine choose."""
    if threads is None:
        return int(_ovira.threads_from_environment())
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise UsageError(f"threads: give a whole number from 1 to {MAX_THREADS} or None, not {threads!r}")
    if not 1 <= threads <= MAX_THREADS:
        raise UsageError(f"threads: give a whole number from 1 to {MAX_THREADS} or None, not {threads}")
    return threads


def run(control: EngineInput, structure: EngineInput, threads: Optional[int] = None, *,
        detail: bool = False) -> RunResult:
    """Run the exact program on a control file and a structure file, in memory.

    ``control`` and ``structure`` are the texts of ``ovira.cnt`` and
    ``ovira.dat`` (str, written as UTF-8, or bytes as they are), or paths
    (``pathlib.Path``) of files to read; a missing file is the program's own
    fatal error, as when the file is missing from its folder. The result
    holds the same bytes that ``ovira`` writes into ``ovira.log`` and
    ``ovira.ps`` and the exit status it returns: a fatal error of the run is
    ``status == 1`` with its ``message``, not an exception.

    ``threads``: the plane sweep's threads, 1 to 256; None reads
    OVIRA_THREADS as the program does, and without it the engine chooses
    (it uses more than one only where the run is large enough). The
    outputs are the same for every count.

    ``detail=True`` keeps every plane's circles, arcs and free runs, and
    with them each view's grid of counted points.

    Nothing is written to disk or printed; the GIL is released while the
    engine works, so runs in several threads proceed side by side.
    """
    c, c_path = engine_input(control, "control")
    s, s_path = engine_input(structure, "structure")
    t = thread_count(threads)
    if not isinstance(detail, bool):
        raise UsageError("detail: give True or False")
    return RunResult(_ovira.run(c, c_path, s, s_path, t, detail))
