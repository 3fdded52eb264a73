"""The package as installed: its version, imports from any folder, help()
texts, the stub of the compiled module, and the shapes the command lists."""

import ast
import importlib.metadata
import os
import pickle
import pydoc
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import zembra
from conftest import ROOT


def test_the_version_is_the_librarys():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(zembra VERSION (\S+)", cmake).group(1)
    assert zembra.__version__ == version
    try:
        assert importlib.metadata.version("zembra") == version
    except importlib.metadata.PackageNotFoundError:
        assert "ZEMBRA_EXPECT_INSTALLED" not in os.environ
    # The batch library shipped beside the module is that version's.
    assert (Path(zembra._core.__file__).parent / f"libzembra_batch.so.{version.split('.')[0]}").exists()


def test_zembra_imports_from_another_folder(tmp_path):
    script = "import zembra; print(zembra.__file__); print(zembra.Field('robot').values(0, 0, 0.45).hex())"
    shown = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                           text=True, check=True, timeout=60)
    path, value = shown.stdout.split()
    assert value == (-0.34966851126089438).hex()
    if "ZEMBRA_EXPECT_INSTALLED" in os.environ:
        assert "site-packages" in path and not path.startswith(str(ROOT / "python"))


def test_importing_from_the_source_folder_says_why_it_fails():
    shown = subprocess.run([sys.executable, "-c", "import zembra"], cwd=ROOT / "python",
                           capture_output=True, text=True, timeout=60, env={**os.environ, "PYTHONPATH": ""})
    assert shown.returncode != 0
    assert "compiled module _core is not in" in shown.stderr and "Run Python from another folder" in shown.stderr
    assert "circular import" not in shown.stderr.splitlines()[-1]


def test_help_shows_the_documentation():
    text = pydoc.render_doc(zembra.Field, renderer=pydoc.plaintext)
    for phrase in ["negative inside", "grid[i, j, k]", "Ctrl-C", "exactly the export's bits"]:
        assert phrase in text
    assert "zembra.dask" in pydoc.render_doc(zembra, renderer=pydoc.plaintext)
    assert issubclass(zembra.UsageError, ValueError) and "one-line message" in zembra.UsageError.__doc__


def _core_signature(function):
    first_line = function.__doc__.splitlines()[0]
    return re.findall(r"(\w+): ", first_line[first_line.index("(") :])


def test_the_stub_matches_the_compiled_module():
    stub = ast.parse((Path(zembra._core.__file__).parent / "_core.pyi").read_text())
    declared = {node.name: [a.arg for a in node.args.args] for node in stub.body
                if isinstance(node, ast.FunctionDef)}
    compiled = {name: _core_signature(item) for name, item in vars(zembra._core).items()
                if callable(item) and not isinstance(item, type)}
    assert declared == compiled


def test_the_shapes_are_the_commands(run_command):
    # The header, a row per shape, then the notes on the default boxes.
    listed = run_command("list").stdout.splitlines()[1 : 1 + len(zembra.shapes())]
    assert [tuple(line.split()[:2]) for line in listed] == [
        (info.name, info.short_name) for info in zembra.shapes()
    ]
    for line, info in zip(listed, zembra.shapes()):
        middle = [0.5] * len(info.parameters)
        numbers = [float(v) for v in line.split()[2 + max(1, len(info.parameters)) :][:6]]
        box = np.asarray(info.default_box(*middle)).ravel()
        assert np.allclose(numbers, box, rtol=1e-3, atol=1e-3)
    assert zembra.shape("fmeta2cr") is zembra.shape("CR") and zembra.shape("cr").parameters == ("t",)
    assert zembra.shape("meta4").models == ("oct", "robot", "nihon", "rob_let")


def test_fields_compare_hash_and_pickle():
    field = zembra.Field("meta4", s=0.25, u=0.75)
    assert field == zembra.Field("FMeta4", 0.25, 0.75) and hash(field) == hash(zembra.Field("meta4", 0.25, 0.75))
    assert field != zembra.Field("meta4", 0.25, 0.5)
    assert pickle.loads(pickle.dumps(field)) == field
    assert repr(field) == "Field('FMeta4', s=0.25, u=0.75)"
    assert zembra.Box.of((0, 0, 0, 1, 2, 3)) == zembra.Box((0.0, 0.0, 0.0), (1.0, 2.0, 3.0))
