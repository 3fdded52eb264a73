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
    (normals point out of the solid); ``normals`` (V, 3) float64 unit vertex
    normals, or None. ``Field.mesh`` gives normals from the field's exact
    gradient and sets ``stats``. ``Mesh(vertices, triangles, normals=None)``
    wraps arrays of your own (checked when saved).
    """

    __slots__ = ("vertices", "triangles", "normals", "stats")

    def __init__(
        self,
        vertices: Any,
        triangles: Any,
        stats: Optional[MeshStats] = None,
        *,
        normals: Any = None,
    ):
        for array, what in ((vertices, "vertices"), (triangles, "triangles")):
            if array is None:
                raise TypeError(f"{what} is None, expected an array")
        self.vertices = np.asarray(vertices)
        self.triangles = np.asarray(triangles)
        self.normals = None if normals is None else np.asarray(normals)
        self.stats = stats

    def __repr__(self) -> str:
        return f"<zembra.Mesh: {len(self.vertices)} vertices, {len(self.triangles)} triangles>"

    def encode(self, format: str) -> bytes:
        """The mesh file's bytes: "stl" (binary; float32 coordinates and unit
        facet normals), "ply" (binary little-endian, float32, with float
        nx, ny, nz when the mesh has normals) or "obj" (coordinates with 17
        significant digits, vn lines for the normals). Equal meshes give
        equal bytes, the same as ``zembra mesh`` writes."""
        return _core.encode_mesh(
            self.vertices, self.triangles, _checks.text(format, "format"), self.normals
        )

    def save(self, path: Any, *, progress: Any = None) -> None:
        """Writes the mesh to `path` in the format its extension names (.stl,
        .ply or .obj), whole or not at all: the bytes go to a temporary file
        beside it, put in place when complete. Ctrl-C (KeyboardInterrupt)
        stops the writing and leaves whatever was at `path` as it was.
        ``progress``: see ``Field.mesh``."""
        checked = _checks.path(path)
        with progress_callback(progress, "save mesh") as callback:
            _core.save_mesh(self.vertices, self.triangles, checked, self.normals, progress=callback)

    def to_meshio(self):
        """The mesh as a ``meshio.Mesh`` (Debian's python3-meshio), for the
        many formats meshio writes; the normals as point data "Normals"."""
        meshio = _need("meshio", "Mesh.to_meshio", "Debian's python3-meshio")
        point_data = {} if self.normals is None else {"Normals": self.normals}
        return meshio.Mesh(self.vertices, [("triangle", self.triangles)], point_data=point_data)

    def to_vtk(self):
        """The mesh as a ``vtk.vtkPolyData`` (Debian's python3-vtk9): the
        vertices as float64 points, the triangles as cells, the normals as
        the point normals."""
        _need("vtkmodules", "Mesh.to_vtk", "Debian's python3-vtk9")
        from vtkmodules.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray
        from vtkmodules.vtkCommonCore import vtkPoints
        from vtkmodules.vtkCommonDataModel import vtkCellArray, vtkPolyData

        points = vtkPoints()
        points.SetData(numpy_to_vtk(np.ascontiguousarray(self.vertices, np.float64), deep=True))
        offsets = np.arange(0, 3 * len(self.triangles) + 1, 3, dtype=np.int64)
        cells = vtkCellArray()
        cells.SetData(
            numpy_to_vtkIdTypeArray(offsets, deep=True),
            numpy_to_vtkIdTypeArray(np.ascontiguousarray(self.triangles, np.int64).ravel(), deep=True),
        )
        polydata = vtkPolyData()
        polydata.SetPoints(points)
        polydata.SetPolys(cells)
        if self.normals is not None:
            normals = numpy_to_vtk(np.ascontiguousarray(self.normals, np.float64), deep=True)
            normals.SetName("Normals")
            polydata.GetPointData().SetNormals(normals)
        return polydata

    def to_pyvista(self):
        """The mesh as a ``pyvista.PolyData`` (pyvista, which Debian does not
        package: ``pip install pyvista``), normals as its point normals."""
        pyvista = _need("pyvista", "Mesh.to_pyvista", "pip install pyvista")
        faces = np.hstack(
            [np.full((len(self.triangles), 1), 3, np.int64), self.triangles.astype(np.int64)]
        )
        polydata = pyvista.PolyData(np.asarray(self.vertices, np.float64), faces.ravel())
        if self.normals is not None:
            polydata.point_data["Normals"] = self.normals
        return polydata

    def to_trimesh(self):
        """The mesh as a ``trimesh.Trimesh`` (trimesh, which Debian does not
        package: ``pip install trimesh``), as made: no vertices merged or
        triangles dropped, the normals as its vertex normals."""
        trimesh = _need("trimesh", "Mesh.to_trimesh", "pip install trimesh")
        return trimesh.Trimesh(
            vertices=self.vertices,
            faces=self.triangles,
            vertex_normals=self.normals,
            process=False,
        )

    def _repr_png_(self) -> Optional[bytes]:
        """A notebook's picture of the mesh: its triangles shaded, seen as
        ``Field.render`` sees a field by default (None without matplotlib)."""
        from ._mesh_picture import mesh_png

        return mesh_png(self)


def _need(module: str, method: str, where: str):
    """The module, imported; ImportError naming the package otherwise."""
    import importlib

    try:
        return importlib.import_module(module)
    except ImportError as error:
        raise ImportError(f"{method} needs the {module.split('.')[0]} package ({where})") from error
