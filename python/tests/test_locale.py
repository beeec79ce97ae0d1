"""A Python program may set a locale whose decimal point is a comma: the
engine and ovira-prep still read and write numbers with '.'."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

import ovira
from conftest import C60_CML, EXAMPLES_DIR


@pytest.fixture(scope="module")
def comma_locale(tmp_path_factory):
    """A German locale compiled into a private folder (LOCPATH), as the
    machine may have none installed."""
    folder = tmp_path_factory.mktemp("locales")
    done = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(folder / "de_DE.UTF-8")],
                          capture_output=True, text=True)
    assert done.returncode == 0, "localedef (Debian's locales) cannot make de_DE.UTF-8: " + done.stderr
    return folder


def test_runs_and_preparations_under_a_decimal_comma_are_those_under_c(comma_locale, tmp_path):
    example = EXAMPLES_DIR / "fullerene"
    c_run = ovira.run(example / "ovira.cnt", example / "ovira.dat", threads=8)
    c_prep = ovira.prepare(C60_CML, radius={"C": 1.70})
    (tmp_path / "ovira.log").write_bytes(c_run.log)
    (tmp_path / "ovira.ps").write_bytes(c_run.drawing)
    for name, data in c_prep.files.items():
        (tmp_path / ("prep-" + name)).write_bytes(data)
    script = textwrap.dedent(f"""
        import locale, pathlib
        locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
        assert locale.localeconv()["decimal_point"] == ","
        import ovira
        out = pathlib.Path({str(tmp_path)!r})
        example = pathlib.Path({str(example)!r})
        # The engine's own threads print with the process's locale: the run
        # keeps to the calling thread, whatever threads asks for.
        r = ovira.run(example / "ovira.cnt", example / "ovira.dat", threads=8)
        assert r.log == (out / "ovira.log").read_bytes(), "log"
        assert r.drawing == (out / "ovira.ps").read_bytes(), "drawing"
        p = ovira.prepare({str(C60_CML)!r}, radius={{"C": 1.70}}, step=0.1)
        for name, data in p.files.items():
            assert data == (out / ("prep-" + name)).read_bytes(), name
        # The checked run's engine runs in child processes with the process's
        # locale: refused, with what to do.
        try:
            ovira.cavity({str(C60_CML)!r})
        except ovira.UsageError as e:
            assert "locale.setlocale(locale.LC_NUMERIC, 'C')" in str(e), str(e)
        else:
            raise AssertionError("cavity ran under a decimal comma")
        locale.setlocale(locale.LC_NUMERIC, "C")
        assert ovira.cavity({str(C60_CML)!r}, radius={{"C": 1.70}}).cavity
        print("ok")
    """)
    env = dict(os.environ, LOCPATH=str(comma_locale))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ok\n"
