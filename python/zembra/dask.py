"""zembra on Dask: a grid as a dask array, and values at the points of dask
arrays, for volumes and sample sets larger than one machine's memory.

Each chunk is computed by the batch library on whichever worker runs it;
grid chunks take their coordinates from the whole grid's formula with their
global indices, so any chunking, on any workers, gives exactly the bits of
``Field.grid``. Store the result with Dask's own writers::

    from distributed import Client
    import zembra, zembra.dask

    client = Client("scheduler:8786")             # or Client() for a local cluster
    volume = zembra.dask.grid(zembra.Field("robot"), 2048, chunks=256)
    volume.to_zarr("robot.zarr")                  # 64 GiB, never on one machine

Workers need the zembra package installed, as the client does.
"""

from __future__ import annotations

import itertools
from typing import Any, Optional, Union

import dask.array as da
import numpy as np
from dask.array.core import normalize_chunks
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

from . import _checks, _core
from ._field import Field

__all__ = ["grid", "to_hdf5", "to_zarr", "values"]


def _grid_block(name, parameters, box, shape, start, block, threads):
    return _core.grid(name, list(parameters), shape, box, start, block, threads)


def _values_points(block, name, parameters, threads):
    return _core.values(name, list(parameters), block, None, None, threads)


def _values_axes(x, y, z, name, parameters, threads):
    return _core.values(name, list(parameters), x, y, z, threads)


def grid(
    field: Field,
    shape: Union[int, tuple[int, int, int]],
    box: Optional[Any] = None,
    *,
    chunks: Any = "auto",
    threads: int = 1,
) -> da.Array:
    """``field.grid(shape, box)`` as a lazy dask array: the same index order
    (``[i, j, k]`` at ``(x_i, y_j, z_k)``) and the same bits, whatever the
    chunks. ``chunks`` takes anything ``dask.array`` does (``"auto"``, 128,
    ``(64, 64, 256)``, ...). ``threads``: threads per chunk (1 by default, as
    Dask runs chunks in parallel itself)."""
    if not isinstance(field, Field):
        raise TypeError(f"field must be a zembra.Field, got {type(field).__name__}")
    threads = _checks.threads(threads)
    region = field._box(box)
    # The core checks the shape, the box and the parameters on an empty block.
    _core.grid(field.name, list(field.parameters), shape, region, (0, 0, 0), (0, 0, 0))
    counts = _counts(shape)
    chunks = normalize_chunks(chunks, counts, dtype=np.float64)
    name = "zembra-grid-" + tokenize(field.name, field.parameters, region, counts, chunks)
    starts = [tuple(itertools.accumulate((0,) + c[:-1])) for c in chunks]
    graph = {}
    for index in itertools.product(*(range(len(c)) for c in chunks)):
        start = tuple(starts[a][index[a]] for a in range(3))
        block = tuple(chunks[a][index[a]] for a in range(3))
        graph[(name, *index)] = (
            _grid_block, field.name, field.parameters, region, counts, start, block, threads
        )
    layer = HighLevelGraph.from_collections(name, graph, dependencies=())
    return da.Array(layer, name, chunks, dtype=np.float64, meta=np.empty((0, 0, 0)))


def _counts(shape: Any) -> tuple[int, int, int]:
    if isinstance(shape, (tuple, list, np.ndarray)):
        return tuple(_checks.integer(n, "shape") for n in shape)
    return (_checks.integer(shape, "shape"),) * 3


def values(
    field: Field,
    points_or_x: Any,
    y: Any = None,
    z: Any = None,
    *,
    threads: int = 1,
) -> da.Array:
    """``field.values`` at the points of dask arrays, lazily, chunk by chunk:
    an (N, 3) array (chunked along N only; it is rechunked so if needed)
    gives (N,), and x, y and z arrays broadcast together give their
    broadcast shape. Numpy arrays are taken as one chunk each."""
    if not isinstance(field, Field):
        raise TypeError(f"field must be a zembra.Field, got {type(field).__name__}")
    threads = _checks.threads(threads)
    arguments = (field.name, field.parameters, threads)
    if y is None and z is None:
        points = _dask_array(points_or_x, "points")
        if points.ndim != 2 or points.shape[1] != 3:
            raise ValueError(f"points must be an (N, 3) array, got shape {points.shape}")
        points = points.rechunk({1: 3})
        return points.map_blocks(
            _values_points, *arguments, drop_axis=1, dtype=np.float64, meta=np.empty((0,))
        )
    if y is None or z is None:
        raise TypeError("give the points as one (N, 3) array, or as x, y and z arrays")
    axes = [_dask_array(a, n) for a, n in ((points_or_x, "x"), (y, "y"), (z, "z"))]
    try:
        axes = da.broadcast_arrays(*axes)
    except ValueError:
        shapes = ", ".join(str(a.shape) for a in axes)
        raise ValueError(f"x, y and z do not broadcast together: shapes {shapes}") from None
    return da.map_blocks(_values_axes, *axes, *arguments, dtype=np.float64)


def _dask_array(value: Any, what: str) -> da.Array:
    if value is None:
        raise TypeError(f"{what} is None, expected an array of numbers")
    array = value if isinstance(value, da.Array) else da.asarray(value)
    if array.dtype.kind not in "fiu":
        raise TypeError(
            f"{what} has dtype {array.dtype}, expected floating-point or integer numbers"
        )
    return array


def to_zarr(
    field: Field,
    shape: Union[int, tuple[int, int, int]],
    url: Any,
    box: Optional[Any] = None,
    *,
    chunks: Any = "auto",
    threads: int = 1,
    **options: Any,
) -> None:
    """Stores ``grid(field, shape, box)`` to a Zarr array at ``url``, chunk
    by chunk from the workers (``dask.array.to_zarr``; ``options`` go to
    it), with ``field.grid_attributes(box)`` as the array's attributes, so
    that the stored volume says what it is."""
    import zarr

    region = field.default_box if box is None else Box.of(box)
    da.to_zarr(grid(field, shape, region, chunks=chunks, threads=threads), url, **options)
    stored = zarr.open_array(url, mode="r+", path=options.get("component"))
    stored.attrs.update(field.grid_attributes(region))


def to_hdf5(
    field: Field,
    shape: Union[int, tuple[int, int, int]],
    path: Any,
    dataset: str = "/value",
    box: Optional[Any] = None,
    *,
    chunks: Any = "auto",
    threads: int = 1,
) -> None:
    """Stores ``grid(field, shape, box)`` as the dataset of an HDF5 file
    (``dask.array.to_hdf5``, from one process, chunk by chunk), with
    ``field.grid_attributes(box)`` as the dataset's attributes."""
    import h5py

    region = field.default_box if box is None else Box.of(box)
    da.to_hdf5(str(path), dataset, grid(field, shape, region, chunks=chunks, threads=threads))
    with h5py.File(str(path), "r+") as stored:
        stored[dataset].attrs.update(field.grid_attributes(region))
