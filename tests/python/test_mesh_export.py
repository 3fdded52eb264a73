"""Meshes ready for the next tool: vertex normals from the exact gradient
in the mesh and its PLY and OBJ files, z up and a scale or a height as the
command places them, and the conversions to VTK, pyvista and trimesh."""

import struct
import sys
import types

import numpy as np
import pytest

import zembra
from conftest import assert_same_bits

FIELD = zembra.Field("nr", 0.4)


def normalised(vectors):
    """Each row divided by its length, summed as the toolkit sums it."""
    x, y, z = vectors[:, 0], vectors[:, 1], vectors[:, 2]
    return vectors / np.sqrt(x * x + y * y + z * z)[:, None]


def test_normals_are_the_exact_gradient_normalised_bit_for_bit():
    mesh = FIELD.mesh(48)
    assert mesh.normals.shape == mesh.vertices.shape and mesh.normals.dtype == np.float64
    assert_same_bits(mesh.normals, normalised(FIELD.gradients(mesh.vertices)))
    assert FIELD.mesh(48, normals=False).normals is None


def ply_vertices(data):
    """The header's property names and the vertex rows of a float PLY."""
    header, body = data.split(b"end_header\n", 1)
    names = [line.split()[-1].decode() for line in header.splitlines() if line.startswith(b"property float")]
    count = int(next(l for l in header.splitlines() if l.startswith(b"element vertex")).split()[-1])
    rows = np.frombuffer(body[: 4 * len(names) * count], dtype="<f4").reshape(count, len(names))
    return names, rows


def test_ply_stores_the_normals_as_floats_and_obj_as_vn_lines(tmp_path):
    mesh = FIELD.mesh(40)
    names, rows = ply_vertices(mesh.encode("ply"))
    assert names == ["x", "y", "z", "nx", "ny", "nz"]
    assert np.array_equal(rows[:, 3:], mesh.normals.astype(np.float32))
    obj = mesh.encode("obj").decode().splitlines()
    vn = np.array([[float(v) for v in line.split()[1:]] for line in obj if line.startswith("vn ")])
    assert_same_bits(vn, mesh.normals)  # %.17g reads back as the same doubles
    faces = [line for line in obj if line.startswith("f ")]
    assert faces[0] == "f {0}//{0} {1}//{1} {2}//{2}".format(*(mesh.triangles[0] + 1))
    # A mesh of one's own without normals keeps the plain layout; STL never has them.
    plain = zembra.Mesh(mesh.vertices, mesh.triangles)
    assert ply_vertices(plain.encode("ply"))[0] == ["x", "y", "z"]
    assert plain.encode("stl") == mesh.encode("stl")
    with pytest.raises(ValueError, match=r"normals must be a \(V, 3\) array, one per vertex"):
        zembra.Mesh(mesh.vertices, mesh.triangles, normals=mesh.normals[:-1]).encode("ply")


# (command arguments, Python keywords): the same mesh placed the same way.
PLACEMENTS = [
    (["--up", "z"], dict(up="z")),
    (["--up", "z", "--height", "80"], dict(up="z", height=80)),
    (["--scale", "25.4"], dict(scale=25.4)),
    (["--no-normals"], dict(normals=False)),
]


@pytest.mark.parametrize("arguments, keywords", PLACEMENTS, ids=[" ".join(a) for a, _ in PLACEMENTS])
@pytest.mark.parametrize("format", ["stl", "ply", "obj"])
def test_placed_meshes_have_the_commands_bytes(arguments, keywords, format, run_command, tmp_path):
    path = tmp_path / f"placed.{format}"
    made = run_command("mesh", "nr", "-p", "0.4", "--resolution", "32", "-o", path, *arguments)
    assert made.returncode == 0, made.stderr
    assert FIELD.mesh(32, **keywords).encode(format) == path.read_bytes()


def test_z_up_at_a_height_is_a_turn_and_a_scale_that_keeps_the_mesh_outward():
    plain, placed = FIELD.mesh(32), FIELD.mesh(32, up="z", height=80)
    factor = 80 / np.ptp(plain.vertices[:, 1])
    x, y, z = plain.vertices.T
    assert np.allclose(placed.vertices, np.stack([x, -z, y], axis=1) * factor, rtol=1e-15, atol=0)
    assert np.ptp(placed.vertices[:, 2]) == pytest.approx(80, rel=1e-12)
    assert_same_bits(placed.normals, np.stack([plain.normals[:, 0], -plain.normals[:, 2],
                                               plain.normals[:, 1]], axis=1))
    corners = placed.vertices[placed.triangles]
    volume = np.einsum("ij,ij->i", corners[:, 0], np.cross(corners[:, 1], corners[:, 2])).sum() / 6
    assert volume > 0  # still facing out


def test_to_vtk_gives_the_mesh_as_polydata():
    vtk_support = pytest.importorskip("vtkmodules.util.numpy_support")
    mesh = FIELD.mesh(24)
    polydata = mesh.to_vtk()
    assert polydata.GetNumberOfPoints() == len(mesh.vertices)
    assert polydata.GetNumberOfPolys() == len(mesh.triangles)
    assert_same_bits(vtk_support.vtk_to_numpy(polydata.GetPoints().GetData()), mesh.vertices)
    cells = vtk_support.vtk_to_numpy(polydata.GetPolys().GetConnectivityArray())
    assert np.array_equal(cells.reshape(-1, 3), mesh.triangles)
    normals = polydata.GetPointData().GetNormals()
    assert normals.GetName() == "Normals"
    assert_same_bits(vtk_support.vtk_to_numpy(normals), mesh.normals)


@pytest.mark.parametrize("method, package", [("to_trimesh", "trimesh"), ("to_pyvista", "pyvista")])
def test_a_missing_package_is_named_in_the_import_error(method, package, monkeypatch):
    monkeypatch.setitem(sys.modules, package, None)  # as if not installed
    with pytest.raises(ImportError, match=f"Mesh.{method} needs the {package} package"):
        getattr(zembra.Mesh(np.zeros((3, 3)), [[0, 1, 2]]), method)()


def test_to_trimesh_and_to_pyvista_hand_over_the_arrays(monkeypatch):
    calls = {}
    fake_trimesh = types.SimpleNamespace(Trimesh=lambda **kw: calls.setdefault("trimesh", kw))

    class PolyData:
        def __init__(self, points, faces):
            calls["pyvista"] = (points, faces)
            self.point_data = {}

    monkeypatch.setitem(sys.modules, "trimesh", fake_trimesh)
    monkeypatch.setitem(sys.modules, "pyvista", types.SimpleNamespace(PolyData=PolyData))
    mesh = FIELD.mesh(16)
    mesh.to_trimesh()
    assert calls["trimesh"]["vertices"] is mesh.vertices and calls["trimesh"]["faces"] is mesh.triangles
    assert calls["trimesh"]["vertex_normals"] is mesh.normals and calls["trimesh"]["process"] is False
    polydata = mesh.to_pyvista()
    points, faces = calls["pyvista"]
    assert_same_bits(points, mesh.vertices)
    assert np.array_equal(faces.reshape(-1, 4), np.column_stack([np.full(len(mesh.triangles), 3),
                                                                  mesh.triangles]))
    assert polydata.point_data["Normals"] is mesh.normals


def test_to_meshio_carries_the_normals():
    pytest.importorskip("meshio")
    mesh = FIELD.mesh(16)
    assert mesh.to_meshio().point_data["Normals"] is mesh.normals


@pytest.mark.parametrize(
    "keywords, message",
    [
        (dict(up="x"), "up is 'x'"),
        (dict(scale=0), "scale 0 is not a positive finite number"),
        (dict(height=-1), "height -1 is not a positive finite number"),
        (dict(scale=2, height=3), "give a scale or a height, not both"),
    ],
)
def test_bad_placements_raise_usage_error(keywords, message):
    with pytest.raises(zembra.UsageError, match=message):
        FIELD.mesh(16, **keywords)


def test_pictures_for_notebooks_are_png():
    field_png = zembra.Field("oct")._repr_png_()
    assert field_png[:8] == b"\x89PNG\r\n\x1a\n"
    assert field_png == zembra.encode_png(zembra.Field("oct").render(400, 400))
    pytest.importorskip("matplotlib")
    mesh_png = FIELD.mesh(24)._repr_png_()
    assert mesh_png[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", mesh_png[16:24])
    assert (width, height) == (400, 400)
