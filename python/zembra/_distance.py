"""Certified distances for ``Field``: at points, on grids and as OpenVDB
level sets, through the toolkit's distance jobs (``zembra vdb``'s own).

The distance of a point is its Euclidean distance to the zero set of the
field within the box (zeros outside the box do not count), proven by
interval arithmetic: the toolkit finds bounds that hold it and refines them
until they are ``tolerance`` apart (or a work limit is reached, beside an
edge or a face where two solids touch, and then the bounds still hold).
Signs follow the field: negative inside. A point with a NaN or infinite
coordinate gets NaN. A point's result depends on the point, the shape, the
box, the tolerance and the band alone: any thread count, any order and any
split into calls (Dask chunks) give the same bits.
"""

from __future__ import annotations

from typing import Any, Optional, Union

import numpy as np

from . import _checks, _core
from ._progress import progress_callback
from ._shapes import Box

ArrayLike = Any
BoxLike = Any


def _points(points: ArrayLike) -> tuple[np.ndarray, tuple[int, ...]]:
    """(N, 3) float64 points and the shape of their values, from (3,) or (..., 3)."""
    if points is None:
        raise TypeError("points is None, expected an array of numbers")
    array = np.asarray(points)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"points has dtype {array.dtype}, expected floating-point or integer numbers")
    if array.ndim == 0 or array.shape[-1] != 3:
        raise ValueError(f"points must be a (3,) or (..., 3) array, got shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64).reshape(-1, 3), array.shape[:-1]


def _optional_real(value: Any, name: str) -> Optional[float]:
    return None if value is None else _checks.real(value, name)


def _counts(shape: Any) -> tuple[int, int, int]:
    if isinstance(shape, (tuple, list, np.ndarray)):
        counts = tuple(_checks.integer(n, "shape") for n in shape)
        if len(counts) != 3:
            raise ValueError(f"shape must be one count or three, got {len(counts)}")
        return counts
    return (_checks.integer(shape, "shape"),) * 3


def grid_spacing(box: Box, counts: tuple[int, int, int]) -> float:
    """The voxel of a grid of ``counts`` points over the box, for its band:
    the largest spacing along the three axes."""
    spacing = [
        (box.max[a] - box.min[a]) / (counts[a] - 1) if counts[a] > 1 else 0.0 for a in range(3)
    ]
    return max(spacing)


def grid_points(box: Box, counts: tuple[int, int, int], start=(0, 0, 0), block=None) -> np.ndarray:
    """The (n, 3) points of a block of the grid, x fastest: each coordinate
    from the whole grid's formula (``zembra.grid_coordinates``) by its global
    index, so a block has the whole grid's bits."""
    block = counts if block is None else block
    axes = _core.grid_coordinates(counts, box)
    parts = [axes[a][start[a] : start[a] + block[a]] for a in range(3)]
    x, y, z = np.meshgrid(*parts, indexing="ij")
    return np.stack([x.ravel(order="F"), y.ravel(order="F"), z.ravel(order="F")], axis=1)


def sdf_block(
    name: str,
    parameters: tuple[float, ...],
    box: Box,
    counts: tuple[int, int, int],
    start: tuple[int, int, int],
    block: tuple[int, int, int],
    band: Optional[float],
    tolerance: Optional[float],
    threads: int,
    progress: Any = None,
) -> np.ndarray:
    """One block of ``Field.sdf_grid``, in Fortran order (x fastest)."""
    points = grid_points(box, counts, start, block)
    cap = None if band is None else band * grid_spacing(box, counts)
    values = _core.distances(
        name,
        list(parameters),
        points,
        box,
        tolerance=tolerance,
        cap=cap,
        threads=threads,
        progress=progress,
    )[0]
    return values.reshape(block, order="F")


def default_grid_tolerance(box: Box, counts: tuple[int, int, int]) -> Optional[float]:
    """A hundredth of the grid's voxel, the dense grid's default (None for one point)."""
    voxel = grid_spacing(box, counts)
    return 0.01 * voxel if voxel > 0 else None


class DistanceMethods:
    """Certified distances, mixed into ``Field`` (which gives ``name``,
    ``parameters`` and ``default_box``)."""

    __slots__ = ()

    def distance(
        self,
        points: ArrayLike,
        bounds: bool = False,
        *,
        box: Optional[BoxLike] = None,
        tolerance: Optional[float] = None,
        threads: int = 0,
        progress: Any = None,
    ) -> Union[np.ndarray, tuple[np.ndarray, np.ndarray]]:
        """The certified signed distance from each point to the surface
        (negative inside): ``points`` of shape (3,) or (..., 3) give values
        of shape () or (...). With ``bounds=True``, the signed bounds
        ``(lo, hi)`` proven to hold it instead (lo <= hi), at most
        ``tolerance`` apart where the search converged (default 1e-9 of the
        box's longest side). Only zeros in ``box`` (default:
        ``default_box``) count. NaN or infinite coordinates give NaN.
        ``progress``: see ``mesh``; Ctrl-C stops the work.
        """
        flat, shape = _points(points)
        with progress_callback(progress, f"distance {self._info.short_name}") as callback:
            values, lower, upper, _ = _core.distances(
                self.name,
                list(self.parameters),
                flat,
                box,
                tolerance=_optional_real(tolerance, "tolerance"),
                threads=_checks.threads(threads),
                progress=callback,
            )
        if _checks.boolean(bounds, "bounds"):
            return lower.reshape(shape), upper.reshape(shape)
        result = values.reshape(shape)
        return result[()] if result.ndim == 0 else result

    def sdf_grid(
        self,
        shape: Union[int, tuple[int, int, int]],
        box: Optional[BoxLike] = None,
        band: Optional[float] = None,
        *,
        tolerance: Optional[float] = None,
        threads: int = 0,
        progress: Any = None,
    ) -> np.ndarray:
        """The certified signed distance on the grid ``Field.grid(shape,
        box)`` samples (the same points and index order, Fortran order in
        memory), as a float64 array. ``band``: values at or beyond
        ``band`` voxels (the largest grid spacing) from the surface are
        clamped to ±band·voxel, as level sets store them, which saves most
        of the work far from the surface; None: every distance in full.
        ``tolerance``: the bounds' width sought (default a hundredth of a
        voxel); where a search ends at its work limit the value is the
        midpoint of its bounds (the upper bound with a band). Zeros count
        within ``box`` (default ``default_box``).
        """
        counts = _counts(shape)
        region = self.default_box if box is None else Box.of(box)
        band_value = _optional_real(band, "band")
        if band_value is not None and not band_value > 0:
            raise _core.UsageError(f"band must be a positive number of voxels, got {band_value!r}")
        chosen = _optional_real(tolerance, "tolerance")
        if chosen is None:
            chosen = default_grid_tolerance(region, counts)
        with progress_callback(progress, f"sdf grid {self._info.short_name}") as callback:
            return sdf_block(
                self.name,
                self.parameters,
                region,
                counts,
                (0, 0, 0),
                counts,
                band_value,
                chosen,
                _checks.threads(threads),
                callback,
            )

    def to_vdb(
        self,
        path: str,
        *,
        voxel: Optional[float] = None,
        resolution: Optional[int] = None,
        band: int = 3,
        box: Optional[BoxLike] = None,
        tolerance: Optional[float] = None,
        threads: int = 0,
        progress: Any = None,
    ) -> str:
        """Writes the narrow band of certified signed distances as an
        OpenVDB level set (a FloatGrid of class level set named after the
        shape) to ``path``, whole or not at all, as ``zembra vdb`` does:
        cubic voxels of side ``voxel``, or ``resolution`` voxels along the
        box's longest side (default 256), values within ``band`` voxels
        and ±band·voxel beyond. Returns the command's summary line.
        UsageError where this build has no OpenVDB.
        """
        with progress_callback(progress, f"vdb {self._info.short_name}") as callback:
            summary = _core.level_set(
                self.name,
                list(self.parameters),
                _checks.text(path, "path"),
                box,
                voxel=_optional_real(voxel, "voxel"),
                resolution=None if resolution is None else _checks.integer(resolution, "resolution"),
                band=_checks.integer(band, "band"),
                tolerance=_optional_real(tolerance, "tolerance"),
                threads=_checks.threads(threads),
                progress=callback,
            )[0]
        return summary
