"""What the Python tests share: the build tree with the zembra command and the
scalar library (ZEMBRA_BUILD_DIR, by default build/release), the shared table
of exact results, and bitwise comparison.

The package under test is whichever `import zembra` finds: the installed one
(scripts/test-python.sh installs it into a virtual environment) or a build
tree's (PYTHONPATH=build/release/python).
"""

from __future__ import annotations

import ctypes
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import zembra

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("ZEMBRA_BUILD_DIR", ROOT / "build" / "release"))
TABLE = ROOT / "tests" / "data" / "exports.tsv"


def bits(array) -> np.ndarray:
    """The float64 values' bit patterns, so that -0.0 differs from 0.0."""
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


def assert_same_bits(actual, expected) -> None:
    actual, expected = np.asarray(actual), np.asarray(expected)
    assert actual.shape == expected.shape
    differ = bits(actual) != bits(expected)
    both_nan = np.isnan(actual) & np.isnan(expected)  # a NaN's sign and payload are open
    assert not np.any(differ & ~both_nan), f"{np.count_nonzero(differ & ~both_nan)} values differ"


def _need(path: Path, what: str) -> Path:
    if not path.exists():
        pytest.fail(f"{what} {path} is missing: build the release preset (or set ZEMBRA_BUILD_DIR)")
    return path


@pytest.fixture(scope="session")
def command() -> Path:
    """The zembra command of the build tree."""
    return _need(BUILD / "tools" / "zembra" / "zembra", "the zembra command")


@pytest.fixture(scope="session")
def run_command(command):
    """Runs the zembra command with the given arguments; returns the CompletedProcess."""

    def run(*arguments, cwd=None):
        return subprocess.run(
            [str(command), *map(str, arguments)], cwd=cwd, capture_output=True, text=True, timeout=120
        )

    return run


class _Point3(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("z", ctypes.c_double)]


class _Record(ctypes.Structure):
    _fields_ = [("host", ctypes.c_uint8 * 24), ("parameters", ctypes.POINTER(ctypes.c_double))]


@pytest.fixture(scope="session")
def scalar_export():
    """scalar_export(name, parameters, x, y, z): the library's export called
    through ctypes, one point at a time, as a host calls it."""
    library = ctypes.CDLL(str(_need(BUILD / "src" / "libzembra.so.1", "the library")))
    functions = {}

    def call(name, parameters, x, y, z):
        if name not in functions:
            function = getattr(library, name)
            function.restype = ctypes.c_double
            function.argtypes = [ctypes.POINTER(_Record), ctypes.POINTER(_Point3)]
            functions[name] = function
        values = (ctypes.c_double * 2)(*(list(parameters) + [0.0, 0.0])[:2])
        record = _Record(parameters=values)
        out = np.empty(len(x))
        for i, point in enumerate(zip(x, y, z)):
            out[i] = functions[name](ctypes.byref(record), ctypes.byref(_Point3(*map(float, point))))
        return out

    return call


@pytest.fixture(scope="session")
def batch_library():
    """The batch library the package loads (beside its compiled module)."""
    path = Path(zembra._core.__file__).parent / "libzembra_batch.so.1"
    library = ctypes.CDLL(str(_need(path, "the package's batch library")))
    library.zembra_batch_sample_grid.restype = ctypes.c_int
    library.zembra_batch_grid_coordinate.restype = ctypes.c_double
    library.zembra_batch_grid_coordinate.argtypes = [
        ctypes.c_double, ctypes.c_double, ctypes.c_size_t, ctypes.c_size_t
    ]
    library.zembra_batch_export_id.argtypes = [ctypes.c_char_p]
    return library


@pytest.fixture(scope="session")
def batch_grid(batch_library):
    """batch_grid(field, counts, box): zembra_batch_sample_grid's output as an
    (nx, ny, nz) array indexed [i, j, k]."""

    def sample(field, counts, box):
        nx, ny, nz = counts
        out = np.empty(nx * ny * nz)
        parameters = (ctypes.c_double * 2)(*(list(field.parameters) + [0.0, 0.0])[:2])
        low = (ctypes.c_double * 3)(*box[0])
        high = (ctypes.c_double * 3)(*box[1])
        status = batch_library.zembra_batch_sample_grid(
            batch_library.zembra_batch_export_id(field.name.encode()), parameters,
            ctypes.c_size_t(len(field.parameters)), low, high, ctypes.c_size_t(nx),
            ctypes.c_size_t(ny), ctypes.c_size_t(nz), 0,
            out.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
        )
        assert status == 0
        return out.reshape((nx, ny, nz), order="F")

    return sample


def _shared_table():
    rows = {}
    for line in TABLE.read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        name, *numbers = line.split("\t")
        x, y, z, p0, p1, result = numbers
        rows.setdefault(name, []).append(
            [float.fromhex(v) for v in (x, y, z, p0, p1)]
            + [float("nan") if result == "nan" else float.fromhex(result)]
        )
    return {name: np.array(values) for name, values in rows.items()}


@pytest.fixture(scope="session")
def shared_table():
    """The shared table by export: rows of x, y, z, p0, p1, result."""
    return _shared_table()


def random_points(field, count, seed, margin=0.2):
    """`count` points spread over the field's default box grown by `margin`."""
    box = np.asarray(field.default_box)
    side = box[1] - box[0]
    rng = np.random.default_rng(seed)
    return box[0] - margin * side + rng.random((count, 3)) * side * (1 + 2 * margin)


# Fields of every shape, the morphs at parameters that blend and extrapolate.
FIELDS = [
    zembra.Field("oct"), zembra.Field("robot"), zembra.Field("rob_let"), zembra.Field("nihon"),
    zembra.Field("cl", 0.3), zembra.Field("cn", 0.5), zembra.Field("cr", 0.25),
    zembra.Field("nl", 0.75), zembra.Field("nr", 1.0), zembra.Field("rl", 0.6),
    zembra.Field("meta4", 0.3, 0.7),
]
