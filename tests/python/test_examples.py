"""The examples in examples/python run and write what they say, at small sizes."""

import subprocess
import sys

import numpy as np
import pytest

import zembra
from conftest import ROOT, assert_same_bits

EXAMPLES = ROOT / "examples" / "python"


def run(script, *arguments, cwd):
    done = subprocess.run([sys.executable, str(EXAMPLES / script), *map(str, arguments)], cwd=cwd,
                          capture_output=True, text=True, timeout=180)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_slice_plot(tmp_path):
    pytest.importorskip("matplotlib")
    shown = run("slice_plot.py", "nihon", "--axis", "x", "--size", "80", "-o", "plot.png", cwd=tmp_path)
    assert (tmp_path / "plot.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "inside" in shown


def test_morph_sweep(tmp_path):
    run("morph_sweep.py", "nl", "--steps", "3", "--resolution", "24", "--format", "ply", "-o", "out",
        cwd=tmp_path)
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == [
        "nl-t0.000.ply", "nl-t0.500.ply", "nl-t1.000.ply"
    ]


def test_dask_grid_to_zarr(tmp_path):
    zarr = pytest.importorskip("zarr")
    pytest.importorskip("distributed")
    run("dask_grid_zarr.py", "rl", "-p", "0.5", "--points", "30", "--chunk", "12", "-o", "g.zarr",
        cwd=tmp_path)
    assert_same_bits(zarr.open(str(tmp_path / "g.zarr"), mode="r")[...], zembra.Field("rl", 0.5).grid(30))
