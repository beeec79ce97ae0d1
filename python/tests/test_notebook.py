"""The example notebook runs from top to bottom without an error."""

from __future__ import annotations

import nbformat
from nbclient import NotebookClient

from conftest import EXAMPLES_DIR


def test_the_example_notebook_runs(tmp_path):
    nb = nbformat.read(EXAMPLES_DIR / "python-cavities.ipynb", as_version=4)
    # Any error in a cell fails here (CellExecutionError names the cell).
    NotebookClient(nb, timeout=600, kernel_name="python3", resources={"metadata": {"path": str(tmp_path)}}).execute()
    outputs = [o for cell in nb.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    shown = [o for o in outputs if o.output_type in ("execute_result", "display_data")]
    assert any("image/png" in o.data for o in shown), "the plot of area against w"
    assert "<iframe srcdoc=" in shown[-1].data["text/html"], "the inline viewer"
    assert list(tmp_path.iterdir()) == []  # nothing written where it runs
