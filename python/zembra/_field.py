"""A shape with its parameters bound: the field to evaluate, grid, mesh and
picture."""

from __future__ import annotations

import numbers
import warnings
from typing import Any, Optional, Union

import numpy as np

from . import _checks, _core
from ._distance import DistanceMethods
from ._images import RenderedImage, SliceImage, frame_box
from ._mesh import Mesh, MeshStats
from ._progress import progress_callback
from ._shapes import Box, ShapeInfo, shape as find_shape

ArrayLike = Any
BoxLike = Any


class Field(DistanceMethods):
    """One of the library's shapes with its parameters: a real field over
    3-D space, negative inside, zero on the surface, positive outside.

    ``Field("robot")``, ``Field("cr", 0.5)`` or ``Field("cr", t=0.5)``,
    ``Field("meta4", 0.25, 0.75)`` or ``Field("FMeta4", s=0.25, u=0.75)``:
    shapes are named by export or short name in any letter case (see
    ``zembra.shapes()``); the two-model morphs take t, the four-model morph
    s and u. Bad names or parameters raise ``zembra.UsageError`` (a
    ValueError) with the zembra command's message.

    Every value is exactly the bits the library's export returns for that
    point. Points are given either as one (N, 3) array or as x, y and z
    arrays that broadcast together; any integer or floating-point dtype and
    any layout is read (float64 arrays without a copy). Work on many points
    runs with the GIL released; ``threads=0`` uses every CPU the process may
    use, and the result is the same for any thread count.
    """

    __slots__ = ("_info", "_parameters")

    def __init__(self, shape: Union[str, ShapeInfo], *parameters: float, **named: float):
        info = find_shape(shape)
        values = list(parameters)
        for key, value in named.items():
            if key not in info.parameters:
                accepted = ", ".join(info.parameters) or "none"
                raise _core.UsageError(
                    f"{info.name} has no parameter {key!r} (its parameters: {accepted})"
                )
            index = info.parameters.index(key)
            if index < len(parameters):
                raise _core.UsageError(f"parameter {key} of {info.name} is given twice")
            values.extend([None] * (index + 1 - len(values)))
            values[index] = value
        checked = []
        for index, value in enumerate(values):
            label = info.parameters[index] if index < len(info.parameters) else f"#{index + 1}"
            if value is None:
                raise _core.UsageError(f"parameter {label} of {info.name} is missing")
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise TypeError(
                    f"parameter {label} of {info.name} is a {type(value).__name__}, not a number"
                )
            checked.append(float(value))
        _core.check_parameters(info.name, checked)
        self._info = info
        self._parameters = tuple(checked)

    # --- what the field is -------------------------------------------------

    @property
    def info(self) -> ShapeInfo:
        """The shape's registry entry: names, parameter names, description."""
        return self._info

    @property
    def shape(self) -> ShapeInfo:
        """Deprecated: ``info``. (A numpy user reads ``.shape`` as a tuple.)"""
        warnings.warn("Field.shape is now Field.info", DeprecationWarning, stacklevel=2)
        return self._info

    @property
    def name(self) -> str:
        """The library's export name, e.g. ``"FMeta2CR"``."""
        return self._info.name

    @property
    def parameters(self) -> tuple[float, ...]:
        """The parameters, in the order of ``info.parameters``."""
        return self._parameters

    @property
    def default_box(self) -> Box:
        """A box holding the figure, with a margin of 4 % of its longest
        side: what every method uses when no box is given. Oct's leaves out
        the detached bar of its arms' ring, and a morph's is one box for
        every parameter in [0, 1]. Every method's ``box`` also takes
        ``"solid"`` (the whole solid, bar and all), ``"fit"`` (the figure at
        these parameters alone) or six numbers; when inside points lie
        outside the box used, the method warns with ``OutsideBoxWarning``."""
        return self._info.default_box(*self._parameters)

    def _box(self, box: Optional[BoxLike]) -> Box:
        # The box a method uses: a default box by its choice's name, or as given.
        if box is None or isinstance(box, str):
            return self._info.default_box(*self._parameters, box="figure" if box is None else box)
        return Box.of(box)

    def __repr__(self) -> str:
        named = ", ".join(f"{n}={v!r}" for n, v in zip(self._info.parameters, self._parameters))
        return f"Field({self._info.name!r}{', ' + named if named else ''})"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Field):
            return NotImplemented
        return (self.name, self._bits()) == (other.name, other._bits())

    def __hash__(self) -> int:
        return hash((self.name, self._bits()))

    def __reduce__(self):
        return (Field, (self.name, *self._parameters))

    def _repr_png_(self) -> bytes:
        """A notebook's picture of the field: ``render`` at 400 x 400, as PNG."""
        from ._pictures import encode_png

        return encode_png(self.render(400, 400))

    def _bits(self) -> tuple[int, ...]:
        return tuple(np.float64(p).view(np.uint64).item() for p in self._parameters)

    # --- values ------------------------------------------------------------

    def values(
        self, points_or_x: ArrayLike, y: ArrayLike = None, z: ArrayLike = None, *, threads: int = 0
    ) -> np.ndarray:
        """The field's values, with exactly the export's bits.

        ``values(points)`` takes one (3,) point (giving a NumPy scalar) or an
        (..., 3) array of points (giving its shape without the last axis:
        (N,) for (N, 3));
        ``values(x, y, z)`` broadcasts the three arrays together and returns
        their broadcast shape (a NumPy scalar when all three are scalars).
        Empty input gives an empty result. The GIL is released while it
        computes (and Ctrl-C stops it on large inputs); ``threads`` (0: every
        core) never changes the result.
        """
        result = _core.values(
            self.name, list(self._parameters), points_or_x, y, z, _checks.threads(threads)
        )
        return result[()] if result.ndim == 0 else result

    __call__ = values

    def gradients(
        self, points_or_x: ArrayLike, y: ArrayLike = None, z: ArrayLike = None, *, threads: int = 0
    ) -> np.ndarray:
        """The field's exact gradients (forward-mode derivatives of the same
        operations), points given as for ``values``; the result has a last
        axis of 3 (d/dx, d/dy, d/dz): (N, 3) for (N, 3) points, (3,) for one."""
        return _core.gradients(
            self.name, list(self._parameters), points_or_x, y, z, _checks.threads(threads)
        )

    def enclose(self, box: BoxLike) -> tuple[float, float]:
        """An interval (lo, hi) that holds every value the field takes over
        the box, by interval arithmetic on the same operations (outward
        rounded), so ``lo <= values(p) <= hi`` for every point p in it."""
        return _core.enclose(self.name, list(self._parameters), box)

    def grid(
        self,
        shape: Union[int, tuple[int, int, int]],
        box: Optional[BoxLike] = None,
        *,
        threads: int = 0,
        progress: Any = None,
    ) -> np.ndarray:
        """The field on a grid of ``shape`` = (nx, ny, nz) points (or one
        count for all three) spanning the box (default: ``default_box``),
        ends included.

        Index order: ``grid[i, j, k]`` is the value at ``(x[i], y[j], z[k])``
        with ``x, y, z = zembra.grid_coordinates(shape, box)``, as with
        ``numpy.meshgrid(x, y, z, indexing="ij")``. The array is in Fortran
        order (x fastest in memory), which is the batch library's own
        layout: its bits equal ``zembra_batch_sample_grid``'s. A count of 0
        gives an empty array; a grid larger than the machine's memory raises
        UsageError before anything is allocated. ``progress``: see
        ``zembra.Field.mesh``.
        """
        with progress_callback(progress, f"grid {self._info.short_name}") as callback:
            return _core.grid(
                self.name,
                list(self._parameters),
                shape,
                box,
                threads=_checks.threads(threads),
                progress=callback,
            )

    def grid_xarray(
        self,
        shape: Union[int, tuple[int, int, int]],
        box: Optional[BoxLike] = None,
        *,
        threads: int = 0,
        progress: Any = None,
    ):
        """``grid(shape, box)`` as an ``xarray.DataArray`` (Debian's
        python3-xarray) named "value", with dimensions x, y and z, their
        coordinates (``zembra.grid_coordinates(shape, box)``) and what the
        volume is as attributes: ``grid_attributes(box)``."""
        try:
            import xarray
        except ImportError as error:
            raise ImportError(
                "Field.grid_xarray needs the xarray package (Debian's python3-xarray)"
            ) from error
        region = self.default_box if box is None else Box.of(box)
        values = self.grid(shape, region, threads=threads, progress=progress)
        x, y, z = _core.grid_coordinates(values.shape, region)
        return xarray.DataArray(
            values,
            dims=("x", "y", "z"),
            coords={"x": x, "y": y, "z": z},
            name="value",
            attrs=self.grid_attributes(region),
        )

    def grid_attributes(self, box: Optional[BoxLike] = None) -> dict[str, Any]:
        """What a grid of this field over the box is, as plain attributes
        that xarray, Zarr and HDF5 all store: ``shape`` (the export name),
        ``parameter_names`` and ``parameters``, ``box`` (xmin, ymin, zmin,
        xmax, ymax, zmax), the sign convention and the package's version."""
        region = self.default_box if box is None else Box.of(box)
        return {
            "shape": self.name,
            "parameter_names": list(self._info.parameters),
            "parameters": list(self._parameters),
            "box": [*region.min, *region.max],
            "values": "negative inside, zero on the surface, positive outside",
            "zembra_version": _core.__version__,
        }

    # --- meshes and pictures ----------------------------------------------

    def mesh(
        self,
        resolution: int = 256,
        *,
        box: Optional[BoxLike] = None,
        threads: int = 0,
        prune_block: int = 0,
        tolerance: Optional[float] = None,
        uniform: bool = False,
        depth: int = 0,
        quick: bool = False,
        normals: bool = True,
        up: str = "y",
        scale: Optional[float] = None,
        height: Optional[float] = None,
        progress: Any = None,
    ) -> Mesh:
        """The surface (the zero set) as a closed, outward, manifold triangle
        mesh, as ``zembra mesh`` makes it: ``resolution`` cubic cells along
        the box's longest side (default box: ``default_box``); the mesh is
        clipped to the box. ``prune_block`` (1, 2, 4, 8 or 16; 0 the
        default for the resolution) changes the work, never the mesh; nor
        does ``threads`` (0: every CPU the process may use).

        The mesh is adaptive: cells merge where one vertex fits the surface
        inside them within ``tolerance`` (a distance in model units; None:
        a tenth of a cell), so flat faces take few large triangles.
        ``uniform=True`` keeps every cell at the finest size (then give no
        tolerance). Where the grid's finest cells cannot meet the tolerance
        (a chord across a crease or a tight curve), ``depth`` (0, 1 or 2)
        lets the mesh be made again on a grid up to that many levels finer,
        at two to five times the time per level; the stats' ``past_tolerance``
        and ``max_error`` say what was reached. ``quick=True`` skips the
        passes that split quads by a diagonal and merge flat faces: up to
        twice the triangles, in about half the time.

        ``normals``: unit vertex normals from the exact gradient (the mesh's
        ``normals``, stored in PLY and OBJ files). ``up="z"`` turns the model
        so that its up axis (y) becomes z, (x, y, z) to (x, -z, y), as a 3-D
        printer's slicer expects; then ``scale`` multiplies every coordinate,
        or ``height`` scales the mesh to that height along its up axis (say
        80 for 80 mm: the models are about 2 units tall). The turn and the
        scale keep the mesh closed and its triangles facing out.

        ``progress``: None, True (a tqdm bar on stderr, when tqdm is
        installed) or a callable taking the fraction done. Ctrl-C
        (KeyboardInterrupt) stops the work within a fraction of a second.
        """
        options = dict(
            resolution=_checks.integer(resolution, "resolution"),
            threads=_checks.threads(threads),
            prune_block=_checks.integer(prune_block, "prune_block"),
            tolerance=None if tolerance is None else _checks.real(tolerance, "tolerance"),
            uniform=_checks.boolean(uniform, "uniform"),
            depth=_checks.integer(depth, "depth"),
            quick=_checks.boolean(quick, "quick"),
            normals=_checks.boolean(normals, "normals"),
            up=_checks.text(up, "up"),
            scale=None if scale is None else _checks.real(scale, "scale"),
            height=None if height is None else _checks.real(height, "height"),
        )
        with progress_callback(progress, f"mesh {self._info.short_name}") as callback:
            vertices, triangles, vertex_normals, stats = _core.mesh(
                self.name, list(self._parameters), box, progress=callback, **options
            )
        return Mesh(vertices, triangles, MeshStats(**stats), normals=vertex_normals)

    def render(
        self,
        width: int = 800,
        height: int = 800,
        *,
        view: Union[None, str, tuple[float, float]] = None,
        projection: str = "orthographic",
        background: str = "#f2f1ec",
        box: Optional[BoxLike] = None,
        frame: Optional[BoxLike] = None,
        threads: int = 0,
        progress: Any = None,
    ) -> RenderedImage:
        """A shaded picture of the solid, ray-cast on the field as
        ``zembra render`` does, as an (height, width, 4) uint8 RGBA array
        (rows top to bottom), a ``RenderedImage``. ``view``: None (the
        shape's own: front for Nihon, iso for the others), front, back,
        side, left, top, bottom, iso, or (azimuth, elevation) in degrees;
        ``projection``: orthographic or perspective; ``background``:
        transparent, white, black or #RRGGBB. ``zembra.save_png`` writes
        the command's bytes. ``progress``: see ``mesh``.

        The camera frames the solid's bounds; the picture's ``frame`` says
        which box that was. Give it back, ``frame=first.frame``, and a
        series of pictures (a morph at several t) keeps one scale and place;
        the rays still cross all of the solid within ``box``.
        """
        options = dict(
            width=_checks.integer(width, "width"),
            height=_checks.integer(height, "height"),
            view=_checks.view_text(view),
            projection=_checks.text(projection, "projection"),
            background=_checks.text(background, "background"),
            frame=frame_box(frame),
            threads=_checks.threads(threads),
        )
        with progress_callback(progress, f"render {self._info.short_name}") as callback:
            image, framed = _core.render(
                self.name, list(self._parameters), box, progress=callback, **options
            )
        return RenderedImage(image, frame=Box(*framed))

    def slice(
        self,
        axis: str = "z",
        at: float = 0.0,
        width: int = 800,
        height: int = 800,
        *,
        colorbar: bool = False,
        axes: bool = False,
        box: Optional[BoxLike] = None,
        threads: int = 0,
        progress: Any = None,
    ) -> SliceImage:
        """The field on the plane ``axis = at`` as ``zembra slice`` draws it
        (inside warm, outside cool, the zero contour black), as an
        (height, width, 4) uint8 RGBA array, a ``SliceImage`` whose
        ``extent`` is (left, right, bottom, top) in model units for
        ``matplotlib.pyplot.imshow(image, extent=image.extent)`` and whose
        ``axes`` names its two axes. Planes are seen as render sees them: z
        from the front (x right, y up), x from the side (z decreasing to the
        right), y from the top (z decreasing upwards). ``colorbar`` adds a
        bar titled "value" with its numbers to the right; ``axes`` adds the
        command's margins with the axes' names and coordinates (the extent
        then covers them too, at the same pixel size). A plane outside the
        box draws, with a warning.
        """
        options = dict(
            axis=_checks.text(axis, "axis"),
            at=_checks.real(at, "at"),
            width=_checks.integer(width, "width"),
            height=_checks.integer(height, "height"),
            colorbar=bool(colorbar),
            axes=bool(axes),
            threads=_checks.threads(threads),
        )
        with progress_callback(progress, f"slice {self._info.short_name}") as callback:
            image, extent, names = _core.slice(
                self.name, list(self._parameters), box, progress=callback, **options
            )
        region = self._box(box)
        index = "xyz".find(options["axis"].lower())
        at_value = options["at"]
        if index >= 0 and not region.min[index] <= at_value <= region.max[index]:
            warnings.warn(
                f"the plane {'xyz'[index]} = {at_value:g} lies outside the box "
                f"[{region.min[index]:g}, {region.max[index]:g}]",
                stacklevel=2,
            )
        return SliceImage(image, extent=extent, axes=names)

    def animate(
        self,
        frames: int = 48,
        width: int = 400,
        height: int = 400,
        **options: Any,
    ) -> np.ndarray:
        """The frames of this morph's looping tour, or at the parameters
        ``at`` or along ``path``, as ``zembra.animate`` renders them
        (whatever this field's own parameters): an (frames, height, width,
        4) uint8 RGBA array. The options are those of ``zembra.animate``."""
        from ._pictures import animate

        return animate(self._info, frames, width, height, **options)
