"""zembra: the library's exact implicit shapes for numpy.

Four solid models (Oct, Robot, Rob_let, Nihon) and their morphs, as real
fields over 3-D space: negative inside, zero on the surface, positive
outside. This package runs the project's own C++ (the batch library and the
toolkit under the ``zembra`` command), so every value has exactly the bits of
the library's exports, grids those of the batch grid, and meshes and
pictures the bytes of the command's files.

    >>> import numpy as np, zembra
    >>> robot = zembra.Field("robot")
    >>> robot.values(np.array([[0.0, 0.0, 0.45]]))     # (N, 3) points, or one (3,)
    array([-0.34966851])
    >>> half = zembra.Field("cr", t=0.5)                # Oct half way to Robot
    >>> volume = half.grid(64)                          # [i, j, k] at (x_i, y_j, z_k)
    >>> mesh = half.mesh(resolution=128)
    >>> mesh.save("half.stl")
    >>> zembra.save_png(robot.render(400, 400), "robot.png")

Contents:

- ``shapes()``, ``shape(name)``: the shapes, their parameters, default boxes.
- ``Field``: values, gradients, enclosures, grids (numpy or xarray),
  meshes, render, slice, animate; a notebook shows its picture.
- ``Mesh``, ``MeshStats``: numpy meshes with exact vertex normals,
  STL/PLY/OBJ files, meshio, VTK, pyvista, trimesh.
- ``animate``, ``save_png``, ``save_animation``: frames and picture files.
- ``grid_coordinates(shape, box)``: a grid's axes, by the batch library's formula.
- ``zembra.dask``: grids and values as dask arrays, for a Dask cluster, and
  Zarr and HDF5 stores that say what they hold.
- ``python -m zembra``: the zembra command itself.
- ``UsageError``: the ValueError raised for bad input, with the command's
  one-line message.
- ``OutsideBoxWarning``: warned when inside points of the solid lie outside
  the box a call used (``box="solid"`` takes the whole solid in).
"""

from __future__ import annotations

import warnings
from typing import Any, Union

import numpy as np

try:
    from . import _core
except ImportError as error:
    # The source folder python/zembra has no compiled module: Python found it
    # first because it was started in python/ (or with it on sys.path).
    from importlib.machinery import EXTENSION_SUFFIXES as _SUFFIXES
    from pathlib import Path as _Path

    _here = _Path(__file__).resolve().parent
    if not any((_here / f"_core{suffix}").exists() for suffix in _SUFFIXES):
        raise ImportError(
            f"zembra's compiled module _core is not in {_here}: that is the package's "
            "source folder, which Python found before the installed package because it "
            "was started in its parent folder (python/). Run Python from another "
            "folder, or build an importable copy: cmake --preset release "
            "-DZEMBRA_BUILD_PYTHON=ON, then PYTHONPATH=build/release/python"
        ) from error
    raise
from ._core import OutsideBoxWarning, UsageError, __version__
from ._field import Field
from ._images import RenderedImage, SliceImage
from ._mesh import Mesh, MeshStats
from ._pictures import animate, encode_animation, encode_png, save_animation, save_png
from ._shapes import Box, ShapeInfo, shape, shapes

UsageError.__doc__ = (
    "Bad input (an unknown shape, wrong parameters, a bad box, a size too "
    "large for the machine, an unwritable path, ...), with the zembra "
    "command's one-line message. A ValueError."
)
UsageError.__module__ = "zembra"


def grid_coordinates(
    shape: Union[int, tuple[int, int, int]], box: Any
) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The x, y and z coordinates of a grid of ``shape`` points over the box,
    as the batch library places them (the axes of ``Field.grid(shape, box)``,
    in the same argument order): along an axis from lo to hi with n points,
    index 0 is lo, index n - 1 is hi, and index i between them is
    ``lo + ((hi - lo) * i) / (n - 1)``, rounded at each step."""
    if _looks_like_box(shape) and not _looks_like_box(box):
        warnings.warn(
            "grid_coordinates takes the shape first, then the box, as Field.grid does",
            DeprecationWarning,
            stacklevel=2,
        )
        shape, box = box, shape
    return _core.grid_coordinates(shape, box)


def _looks_like_box(value: Any) -> bool:
    """True for a box's forms: (min, max) corners or six numbers."""
    if isinstance(value, (int, np.integer)):
        return False
    try:
        return np.shape(value) in ((2, 3), (6,))
    except ValueError:
        return False


def isa() -> str:
    """The instruction set the batch library evaluates with ("avx2", ...)."""
    return _core.isa()


__all__ = [
    "Box",
    "Field",
    "Mesh",
    "MeshStats",
    "OutsideBoxWarning",
    "RenderedImage",
    "SliceImage",
    "ShapeInfo",
    "UsageError",
    "__version__",
    "animate",
    "encode_animation",
    "encode_png",
    "grid_coordinates",
    "isa",
    "save_animation",
    "save_png",
    "shape",
    "shapes",
]
