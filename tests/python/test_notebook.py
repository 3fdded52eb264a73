"""In a notebook: a cell that ends with a Field or a Mesh shows its picture,
in a real kernel (ipykernel) run by nbclient as Jupyter runs it."""

import base64
import json
import sys

import pytest

nbclient = pytest.importorskip("nbclient")
nbformat = pytest.importorskip("nbformat")
pytest.importorskip("ipykernel")


@pytest.fixture
def kernel(tmp_path, monkeypatch):
    """A kernel of this very Python (the one with zembra importable): Debian's
    own "python3" kernel would run /usr/bin/python3 outside the environment."""
    kernel_dir = tmp_path / "jupyter" / "kernels" / "zembra-test"
    kernel_dir.mkdir(parents=True)
    (kernel_dir / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-Xfrozen_modules=off", "-m", "ipykernel_launcher",
                 "-f", "{connection_file}"],
        "display_name": "zembra test",
        "language": "python",
    }))
    monkeypatch.setenv("JUPYTER_PATH", str(tmp_path / "jupyter"))
    return "zembra-test"


def test_a_cell_shows_the_field_and_the_mesh_as_png(kernel, tmp_path):
    notebook = nbformat.v4.new_notebook()
    notebook.cells = [
        nbformat.v4.new_code_cell("import zembra\nzembra.Field('cr', t=0.5)"),
        nbformat.v4.new_code_cell("zembra.Field('nihon').mesh(24)"),
    ]
    nbclient.NotebookClient(notebook, timeout=120, kernel_name=kernel,
                            resources={"metadata": {"path": str(tmp_path)}}).execute()
    for cell, text in zip(notebook.cells, ["Field('FMeta2CR', t=0.5)", "<zembra.Mesh: "]):
        (result,) = [o for o in cell.outputs if o.output_type == "execute_result"]
        png = base64.b64decode(result.data["image/png"])
        assert png[:8] == b"\x89PNG\r\n\x1a\n" and len(png) > 1000
        assert result.data["text/plain"].startswith(text)
