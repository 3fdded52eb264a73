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

Certified distances go the same way: ``sdf_grid`` is ``Field.sdf_grid``
chunk by chunk, and ``sample_set`` makes signed-distance samples for
learning (points uniform in the box and near the surface, their distances,
bounds and inside labels), the same for a seed whatever the chunks and the
workers, stored to Zarr with their attributes::

    samples = zembra.dask.sample_set(zembra.Field("robot"), 10**8, seed=1, chunks=10**6)
    samples.to_zarr("robot-samples.zarr")

Workers need the zembra package installed, as the client does.
"""

from __future__ import annotations

import functools
import itertools
import operator
from typing import Any, Optional, Union

import dask.array as da
import numpy as np
from dask.array.core import normalize_chunks
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

from . import _checks, _core, _distance
from ._field import Field
from ._shapes import Box

__all__ = ["SampleSet", "grid", "sample_set", "sdf_grid", "to_hdf5", "to_zarr", "values"]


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
    return _grid_array(
        name, chunks,
        lambda start, block: (
            _grid_block, field.name, field.parameters, region, counts, start, block, threads
        ),
    )


def _grid_array(name: str, chunks: Any, task: Any) -> da.Array:
    """A float64 dask array of 3-D chunks, chunk (i, j, k) computed by the task
    that ``task(start, block)`` makes for its first index and its size; no
    chunk depends on another."""
    starts = [tuple(itertools.accumulate((0,) + c[:-1])) for c in chunks]
    graph = {}
    for index in itertools.product(*(range(len(c)) for c in chunks)):
        start = tuple(starts[a][index[a]] for a in range(3))
        block = tuple(chunks[a][index[a]] for a in range(3))
        graph[(name, *index)] = task(start, block)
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


def sdf_grid(
    field: Field,
    shape: Union[int, tuple[int, int, int]],
    box: Optional[Any] = None,
    band: Optional[float] = None,
    *,
    chunks: Any = "auto",
    tolerance: Optional[float] = None,
    threads: int = 1,
) -> da.Array:
    """``field.sdf_grid(shape, box, band)`` as a lazy dask array, chunk by
    chunk: each point's distance depends on the point, the box, the band and
    the tolerance alone, so any chunking gives ``Field.sdf_grid``'s bits."""
    if not isinstance(field, Field):
        raise TypeError(f"field must be a zembra.Field, got {type(field).__name__}")
    threads = _checks.threads(threads)
    region = field.default_box if box is None else Box.of(box)
    counts = _distance._counts(shape)
    band = None if band is None else _checks.real(band, "band")
    if band is not None and not band > 0:
        raise _core.UsageError(f"band must be a positive number of voxels, got {band!r}")
    if tolerance is None:
        tolerance = _distance.default_grid_tolerance(region, counts)
    else:
        tolerance = _checks.real(tolerance, "tolerance")
    # The core checks the options on an empty block.
    _distance.sdf_block(field.name, field.parameters, region, counts, (0, 0, 0), (0, 0, 0), band,
                        tolerance, threads)
    chunks = normalize_chunks(chunks, counts, dtype=np.float64)
    name = "zembra-sdf-" + tokenize(field.name, field.parameters, region, counts, chunks, band,
                                    tolerance)
    return _grid_array(
        name, chunks,
        lambda start, block: (
            _distance.sdf_block, field.name, field.parameters, region, counts, start, block, band,
            tolerance, threads,
        ),
    )


# Samples draw their random numbers in blocks of this many, block b from a
# Philox generator keyed by (seed, b): a sample's numbers depend on the seed
# and its index alone, never on the chunks that hold it.
RANDOM_BLOCK = 1 << 16


def _random_block(seed: int, block: int) -> dict[str, np.ndarray]:
    generator = np.random.Generator(np.random.Philox(key=np.array([seed, block], dtype=np.uint64)))
    return {
        "kind": generator.random(RANDOM_BLOCK),
        "uniform": generator.random((RANDOM_BLOCK, 3)),
        "triangle": generator.random(RANDOM_BLOCK),
        "barycentric": generator.random((RANDOM_BLOCK, 2)),
        "jitter": generator.standard_normal((RANDOM_BLOCK, 3)),
    }


def _random_numbers(seed: int, start: int, stop: int) -> dict[str, np.ndarray]:
    """The random numbers of samples [start, stop)."""
    parts = []
    for block in range(start // RANDOM_BLOCK, (stop - 1) // RANDOM_BLOCK + 1 if stop > start else 0):
        first = block * RANDOM_BLOCK
        numbers = _random_block(seed, block)
        low, high = max(start - first, 0), min(stop - first, RANDOM_BLOCK)
        parts.append({key: value[low:high] for key, value in numbers.items()})
    if not parts:
        empty = _random_block(seed, 0)
        return {key: value[:0] for key, value in empty.items()}
    return {key: np.concatenate([part[key] for part in parts]) for key in parts[0]}


@functools.lru_cache(maxsize=4)
def _surface(name, parameters, box, resolution):
    """The surface samples are drawn on: zembra's mesh (the same bytes on any
    worker) and its triangles' cumulative areas. Each process meshes it once
    for its own tasks: shared as a task's result, the mesh drew every sample
    task to the worker holding it, leaving the other workers idle."""
    vertices, triangles, _, _ = _core.mesh(
        name, list(parameters), box, resolution=resolution, threads=1, normals=False
    )
    corners = vertices[triangles.astype(np.int64)]
    areas = 0.5 * np.linalg.norm(
        np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0]), axis=1
    )
    return corners, np.cumsum(areas)


def _sample_points(surface, box, near, sigma, numbers):
    corners, cumulative = surface
    low, high = np.asarray(box.min), np.asarray(box.max)
    points = low + numbers["uniform"] * (high - low)
    chosen = numbers["kind"] < near
    if np.any(chosen) and len(cumulative) > 0:
        total = cumulative[-1]
        index = np.searchsorted(cumulative, numbers["triangle"][chosen] * total, side="right")
        index = np.minimum(index, len(cumulative) - 1)
        r = numbers["barycentric"][chosen]
        flip = r.sum(axis=1) > 1
        r[flip] = 1 - r[flip][:, ::-1]
        a, b, c = corners[index, 0], corners[index, 1], corners[index, 2]
        on_surface = a + r[:, :1] * (b - a) + r[:, 1:] * (c - a)
        points[chosen] = on_surface + sigma * numbers["jitter"][chosen]
    return points


def _sample_block(name, parameters, box, surface_resolution, seed, near, sigma, tolerance,
                  work_limit, start, stop, threads):
    numbers = _random_numbers(seed, start, stop)
    surface = _surface(name, tuple(parameters), Box(tuple(box.min), tuple(box.max)),
                       surface_resolution)
    points = _sample_points(surface, box, near, sigma, numbers)
    values, lower, upper, _ = _core.distances(
        name, list(parameters), points, box, tolerance=tolerance, work_limit=work_limit,
        threads=threads,
    )
    inside = _core.values(name, list(parameters), points, None, None, threads) < 0
    return np.concatenate(
        [points, values[:, None], lower[:, None], upper[:, None], inside[:, None]], axis=1
    )


class SampleSet:
    """Signed-distance samples as lazy dask arrays: ``points`` (n, 3),
    ``sdf`` (n,) the certified signed distance (the midpoint of its bounds),
    ``lower`` and ``upper`` (n,) the signed bounds that hold it, ``inside``
    (n,) bool by the field's inside rule; ``attrs`` the parameters that made
    them. ``to_zarr(path)`` stores all of them, with ``attrs``, as one Zarr
    group."""

    def __init__(self, table: da.Array, attrs: dict[str, Any]):
        self._table = table
        self.points = table[:, 0:3]
        self.sdf = table[:, 3]
        self.lower = table[:, 4]
        self.upper = table[:, 5]
        self.inside = table[:, 6].astype(bool)
        self.attrs = attrs

    def arrays(self) -> dict[str, da.Array]:
        return {"points": self.points, "sdf": self.sdf, "lower": self.lower,
                "upper": self.upper, "inside": self.inside}

    def to_zarr(self, path: str) -> None:
        """Writes the arrays (each chunked as the samples are) and the
        attributes into the Zarr group at ``path``, computing them on the
        current Dask scheduler (a ``distributed.Client``'s when one is active)."""
        import zarr

        group = zarr.open_group(str(path), mode="w")
        group.attrs.update(self.attrs)
        stores = []
        targets = []
        for key, array in self.arrays().items():
            targets.append(group.create_dataset(key, shape=array.shape, chunks=array.chunksize,
                                                dtype=array.dtype))
            stores.append(array)
        da.store(stores, targets, lock=False)


def sample_set(
    field: Field,
    n: int,
    *,
    box: Optional[Any] = None,
    near: float = 0.5,
    sigma: Optional[float] = None,
    seed: int = 0,
    chunks: int = 1 << 20,
    tolerance: Optional[float] = None,
    work_limit: int = 2000,
    surface_resolution: int = 128,
    threads: int = 1,
) -> SampleSet:
    """``n`` signed-distance samples of the field for learning its shape.

    Each sample is, with probability ``near``, a point of the surface moved
    by a Gaussian of ``sigma`` (model units, per axis; default a hundredth of
    the box's longest side), the surface point drawn uniformly by area on
    zembra's mesh at ``surface_resolution``; otherwise a point uniform in the
    box (default ``default_box``). Its distance is certified to ``tolerance``
    (default 1e-6 of the box's longest side) or the bounds where the search
    ends at ``work_limit`` cells first. A sample's random numbers come from
    the seed and its index alone (Philox, keyed per block of 65,536
    samples), so the points and values are the same bits for a seed whatever
    ``chunks`` (samples per chunk) and whichever workers compute them.
    """
    if not isinstance(field, Field):
        raise TypeError(f"field must be a zembra.Field, got {type(field).__name__}")
    n = _whole(n, "n")
    region = field.default_box if box is None else Box.of(box)
    side = max(region.max[a] - region.min[a] for a in range(3))
    near = _checks.real(near, "near")
    if not 0.0 <= near <= 1.0:
        raise ValueError(f"near must be a share from 0 to 1, got {near!r}")
    sigma = 0.01 * side if sigma is None else _checks.real(sigma, "sigma")
    if not (sigma >= 0.0 and np.isfinite(sigma)):
        raise ValueError(f"sigma must be a finite distance from 0 up, got {sigma!r}")
    seed = _whole(seed, "seed")
    tolerance = 1e-6 * side if tolerance is None else _checks.real(tolerance, "tolerance")
    work_limit = _checks.integer(work_limit, "work_limit")
    surface_resolution = _checks.integer(surface_resolution, "surface_resolution")
    chunks = _checks.integer(chunks, "chunks")
    if chunks < 1:
        raise ValueError(f"chunks must be at least 1 sample, got {chunks}")
    threads = _checks.threads(threads)
    # The options are checked on an empty block before any graph is made.
    _core.distances(field.name, list(field.parameters), np.empty((0, 3)), region,
                    tolerance=tolerance, work_limit=work_limit, threads=threads)
    token = tokenize(field.name, field.parameters, region, n, near, sigma, seed, chunks, tolerance,
                     work_limit, surface_resolution)
    name = "zembra-samples-" + token
    # Each chunk's task stands alone (no shared dependency), so the scheduler
    # spreads them over every worker.
    graph = {}
    sizes = [min(chunks, n - start) for start in range(0, n, chunks)] or [0]
    for index, start in enumerate(range(0, n, chunks)):
        graph[(name, index, 0)] = (
            _sample_block, field.name, tuple(field.parameters), region, surface_resolution, seed,
            near, sigma, tolerance, work_limit, start, min(start + chunks, n), threads,
        )
    if n == 0:
        graph[(name, 0, 0)] = (np.empty, (0, 7))
    layer = HighLevelGraph.from_collections(name, graph, dependencies=())
    table = da.Array(layer, name, (tuple(sizes), (7,)), dtype=np.float64, meta=np.empty((0, 0)))
    attrs = {
        "shape": field.name,
        "parameters": list(field.parameters),
        "box": [list(region.min), list(region.max)],
        "n": n,
        "seed": seed,
        "near": near,
        "sigma": sigma,
        "tolerance": tolerance,
        "work_limit": work_limit,
        "surface_resolution": surface_resolution,
        "random": f"numpy Philox keyed by (seed, index // {RANDOM_BLOCK})",
        "sign": "negative inside",
    }
    return SampleSet(table, attrs)


def _whole(value: Any, name: str) -> int:
    """A whole number from 0 to 2**64 - 1 (numpy's integers too, not bool)."""
    try:
        if isinstance(value, bool):
            raise TypeError
        result = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}") from None
    if not 0 <= result < 2**64:
        raise ValueError(f"{name} must not be negative nor 2**64 or more, got {result}")
    return result
