"""Meshes: the command's file bytes from Python, numpy arrays without a copy,
meshes of one's own saved and checked, and meshio."""

import numpy as np
import pytest

import zembra

# (shape, parameters, command arguments, Python keywords, file name)
CASES = [
    ("robot", (), ["--resolution", "40"], dict(resolution=40), "robot.stl"),
    ("cr", (0.5,), ["-p", "0.5", "--resolution", "36"], dict(resolution=36), "half.ply"),
    ("meta4", (0.3, 0.6), ["-p", "0.3", "0.6", "--resolution", "24", "--threads", "2"],
     dict(resolution=24, threads=1), "blend.obj"),
    ("nihon", (), ["--box", "-0.8", "-0.9", "0", "0.8", "0.9", "0.8", "--resolution", "32",
                   "--prune-block", "1"],
     dict(resolution=32, box=((-0.8, -0.9, 0), (0.8, 0.9, 0.8)), prune_block=1), "cut.stl"),
    ("oct", (), ["--resolution", "32", "--uniform"], dict(resolution=32, uniform=True),
     "uniform.stl"),
    ("robot", (), ["--resolution", "48", "--tolerance", "0.004"],
     dict(resolution=48, tolerance=0.004), "coarse.ply"),
    ("rob_let", (), ["--resolution", "64", "--depth", "2"], dict(resolution=64, depth=2),
     "deeper.stl"),
    ("robot", (), ["--resolution", "40", "--quick"], dict(resolution=40, quick=True),
     "quick.stl"),
]


@pytest.mark.parametrize("shape, parameters, arguments, keywords, name", CASES,
                         ids=[case[-1] for case in CASES])
def test_meshes_from_python_have_the_commands_bytes(
    shape, parameters, arguments, keywords, name, run_command, tmp_path
):
    made = run_command("mesh", shape, "-o", tmp_path / name, *arguments)
    assert made.returncode == 0, made.stderr
    expected = (tmp_path / name).read_bytes()
    mesh = zembra.Field(shape, *parameters).mesh(**keywords)
    assert mesh.encode(name[-3:]) == expected
    mesh.save(tmp_path / ("python-" + name))
    assert (tmp_path / ("python-" + name)).read_bytes() == expected
    # The command's summary counts what Python's stats say.
    stats = mesh.stats
    assert f"vertices {stats.vertices}, triangles {stats.triangles}" in made.stdout
    assert f"field evaluations {stats.evaluations} " in made.stdout
    assert f"Euler characteristic {stats.euler_characteristic}," in made.stdout
    assert (stats.tolerance == 0) == ("--uniform" in arguments)


def test_the_mesh_arrays_are_numpy_views_of_the_mesh():
    mesh = zembra.Field("rob_let").mesh(48)
    assert mesh.vertices.dtype == np.float64 and mesh.vertices.shape == (mesh.stats.vertices, 3)
    assert mesh.triangles.dtype == np.uint32 and mesh.triangles.shape == (mesh.stats.triangles, 3)
    assert mesh.vertices.flags.c_contiguous and not mesh.vertices.flags.owndata
    assert mesh.triangles.max() < len(mesh.vertices)
    # Closed: every directed edge has its reverse.
    edges = mesh.triangles[:, [0, 1, 1, 2, 2, 0]].reshape(-1, 2).astype(np.int64)
    forward = set(map(tuple, edges))
    assert forward == set(map(tuple, edges[:, ::-1])) and len(forward) == len(edges)


def test_a_mesh_of_ones_own_saves_in_every_format(tmp_path):
    vertices = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]
    triangles = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]], dtype=np.int64)
    mesh = zembra.Mesh(vertices, triangles)
    for format in ("stl", "ply", "obj"):
        mesh.save(tmp_path / f"tetrahedron.{format}")
        assert (tmp_path / f"tetrahedron.{format}").read_bytes() == mesh.encode(format)
    assert len(mesh.encode("stl")) == 84 + 4 * 50
    assert zembra.Mesh(np.empty((0, 3)), np.empty((0, 3), np.uint32)).encode("obj") is not None


@pytest.mark.parametrize(
    "vertices, triangles, error, message",
    [
        ([[0, 0, 0]], [[0, 0, 1]], ValueError, r"triangle 0 refers to vertex 1, outside \[0, 1\)"),
        ([[0, 0, 0]], [[0, 0, -1]], ValueError, "refers to vertex -1"),
        ([[0, 0]], [[0, 0, 0]], ValueError, r"vertices must be a \(V, 3\) array"),
        ([[0, 0, 0]], [[0.0, 0.0, 0.0]], TypeError, "triangles has dtype float64"),
        ([[0, 0, 0]], [0, 0, 0], ValueError, r"triangles must be an \(F, 3\) array"),
        (None, [[0, 0, 0]], TypeError, "vertices is None"),
    ],
)
def test_bad_meshes_are_refused(vertices, triangles, error, message, tmp_path):
    with pytest.raises(error, match=message):
        zembra.Mesh(vertices, triangles).encode("stl")
    with pytest.raises(error, match=message):
        zembra.Mesh(vertices, triangles).save(tmp_path / "bad.stl")
    assert list(tmp_path.iterdir()) == []


def test_to_meshio_round_trips_through_a_file(tmp_path):
    meshio = pytest.importorskip("meshio")
    mesh = zembra.Field("cn", 0.5).mesh(24)
    converted = mesh.to_meshio()
    path = tmp_path / "mesh.vtu"
    converted.write(path)
    read = meshio.read(path)
    assert np.array_equal(read.points, mesh.vertices)
    assert np.array_equal(read.cells_dict["triangle"], mesh.triangles)
