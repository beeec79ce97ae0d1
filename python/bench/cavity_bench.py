#!/usr/bin/env python3
"""The in-process cavity call against the program it stands for.

Times ovira.cavity(C60 CML, radius C=1.70) in this process and
`ovira-prep C60.cml --radius C=1.70 -o DIR --run` as a program, on the same
file, alternately, and prints the medians and their ratio (the aim: the
call in at most half the program's time). The program writes its run
folder under a temporary directory; the call writes nothing. Run with the
interpreter the module was built
for, the module on PYTHONPATH:

    PYTHONPATH=build/python /usr/bin/python3 python/bench/cavity_bench.py [--prep build/prep/ovira-prep] [--repeat 30]
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import ovira

ROOT = Path(__file__).resolve().parents[2]
C60 = Path("/usr/share/avogadro2/molecules/fullerenes/C60-buckminsterfullerene.cml")


def seconds(action) -> float:
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prep", default=str(ROOT / "build" / "prep" / "ovira-prep"), help="ovira-prep to compare with")
    parser.add_argument("--ovira", default=str(ROOT / "build" / "ovira"), help="the program, for the engine's own row")
    parser.add_argument("--structure", default=str(C60), help="structure file (default: C60 from libavogadro-data)")
    parser.add_argument("--repeat", type=int, default=30, help="timed runs of each (default 30)")
    args = parser.parse_args()
    if args.repeat < 1:
        parser.error("--repeat must be at least 1")
    structure = args.structure
    work = Path(tempfile.mkdtemp(prefix="ovira-bench-"))
    env = dict(os.environ, LC_ALL="C")
    try:
        def program() -> None:
            out = work / "run"
            done = subprocess.run([args.prep, structure, "--radius", "C=1.70", "-o", str(out), "--run"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if done.returncode not in (0, 3):
                raise SystemExit(f"ovira-prep failed: {done.stderr.decode()}")
            shutil.rmtree(out)

        def call() -> None:
            ovira.cavity(structure, radius={"C": 1.70})

        def prepare_only() -> None:
            ovira.prepare(structure, radius={"C": 1.70})

        def startup() -> None:
            subprocess.run([args.prep, "--version"], env=env, stdout=subprocess.DEVNULL, check=True)

        # The engine alone on the checked run's files: the program in a
        # folder, and the library call on the texts.
        files = ovira.cavity(structure, radius={"C": 1.70}).files
        engine_dir = work / "engine"
        engine_dir.mkdir()
        for name in ("ovira.cnt", "ovira.dat"):
            (engine_dir / name).write_bytes(files[name])

        def engine_program() -> None:
            subprocess.run([args.ovira], cwd=engine_dir, env=env, check=True)

        def engine_call() -> None:
            ovira.run(files["ovira.cnt"], files["ovira.dat"])

        for action in (program, call):  # warm the caches and the file system
            action()
        actions = {"program": program, "call": call, "prepare": prepare_only, "startup": startup,
                   "engine program": engine_program, "engine call": engine_call}
        times = {name: [] for name in actions}
        for _ in range(args.repeat):
            for name, action in actions.items():
                times[name].append(seconds(action))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    median = {k: statistics.median(v) for k, v in times.items()}
    c = ovira.cavity(structure, radius={"C": 1.70})
    print(f"{Path(structure).name}: volume {c.volume:.3f}, {c.status}, step {c.step:g}; {args.repeat} runs each, medians")
    print(f"  ovira-prep --run (program)   {median['program'] * 1000:8.1f} ms")
    print(f"  ovira.cavity (in process)    {median['call'] * 1000:8.1f} ms")
    print(f"  ratio call / program         {median['call'] / median['program']:8.2f}   (aim: at most 0.50)")
    print(f"  of which ovira.prepare alone {median['prepare'] * 1000:8.1f} ms (one preparation, in memory)")
    print(f"  ovira-prep --version         {median['startup'] * 1000:8.1f} ms (the program's start and end)")
    print(f"  the engine on the run's files: ovira in a folder {median['engine program'] * 1000:.1f} ms, "
          f"ovira.run {median['engine call'] * 1000:.1f} ms, ratio {median['engine call'] / median['engine program']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
