"""Triangle meshes as numpy arrays, their statistics, and the mesh files."""

from __future__ import annotations

from dataclasses import make_dataclass
from typing import Any, Optional

import numpy as np

from . import _checks, _core
from ._progress import progress_callback


def _make_mesh_stats() -> type:
    """MeshStats, its fields and their meanings from the toolkit's one
    description of the record (the names the command's summary and the
    viewer's object use too)."""
    fields = _core.mesh_stats_fields()
    doc = "What meshing cost and made, as ``zembra mesh`` reports it.\n\nAttributes:\n" + "".join(
        f"    {name}: {meaning}.\n" for name, meaning in fields
    )

    def dense_share(self) -> float:
        """Evaluations as a share of a dense grid's values."""
        return self.evaluations / self.dense_grid_points if self.dense_grid_points else 0.0

    return make_dataclass(
        "MeshStats",
        [(name, Any) for name, _ in fields],
        frozen=True,
        namespace={"__doc__": doc, "__module__": __name__, "dense_share": property(dense_share)},
    )


MeshStats = _make_mesh_stats()


class Mesh:
    """A triangle mesh: ``vertices`` (V, 3) float64 and ``triangles`` (F, 3)
    uint32 indices into them, wound counter-clockwise seen from outside
    (normals point out of the solid). ``stats`` is set for meshes made by
    ``Field.mesh``. ``Mesh(vertices, triangles)`` wraps arrays of your own
    (checked when saved).
    """

    __slots__ = ("vertices", "triangles", "stats")

    def __init__(self, vertices: Any, triangles: Any, stats: Optional[MeshStats] = None):
        for array, what in ((vertices, "vertices"), (triangles, "triangles")):
            if array is None:
                raise TypeError(f"{what} is None, expected an array")
        self.vertices = np.asarray(vertices)
        self.triangles = np.asarray(triangles)
        self.stats = stats

    def __repr__(self) -> str:
        return f"<zembra.Mesh: {len(self.vertices)} vertices, {len(self.triangles)} triangles>"

    def encode(self, format: str) -> bytes:
        """The mesh file's bytes: "stl" (binary; float32 coordinates and unit
        facet normals), "ply" (binary little-endian, float32) or "obj"
        (coordinates with 17 significant digits). Equal meshes give equal
        bytes, the same as ``zembra mesh`` writes."""
        return _core.encode_mesh(self.vertices, self.triangles, _checks.text(format, "format"))

    def save(self, path: Any, *, progress: Any = None) -> None:
        """Writes the mesh to `path` in the format its extension names (.stl,
        .ply or .obj), whole or not at all: the bytes go to a temporary file
        beside it, put in place when complete. Ctrl-C (KeyboardInterrupt)
        stops the writing and leaves whatever was at `path` as it was.
        ``progress``: see ``Field.mesh``."""
        checked = _checks.path(path)
        with progress_callback(progress, "save mesh") as callback:
            _core.save_mesh(self.vertices, self.triangles, checked, progress=callback)

    def to_meshio(self):
        """The mesh as a ``meshio.Mesh`` (Debian's python3-meshio), for the
        many formats meshio writes."""
        try:
            import meshio
        except ImportError as error:
            raise ImportError(
                "Mesh.to_meshio needs meshio (Debian's python3-meshio)"
            ) from error
        return meshio.Mesh(self.vertices, [("triangle", self.triangles)])
