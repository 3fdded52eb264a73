"""Certified distances from Python: the shapes points take and give, the
signed bounds that hold each value, NaN for points that are not finite, grids
on Field.grid's points with Field.grid's signs, bands clamped to ±band·voxel,
and VDB files through the command's own job."""

import subprocess
import sys

import numpy as np
import pytest

import zembra
from conftest import assert_same_bits

ROBOT = zembra.Field("robot")


def test_points_of_any_leading_shape_give_values_of_that_shape():
    one = ROBOT.distance([0.1, -0.2, 0.45])
    assert np.ndim(one) == 0 and np.isfinite(one)
    points = np.array([[0.1, -0.2, 0.45], [0.0, 0.0, 0.3], [0.4, 0.1, 0.2],
                       [0.0, 0.3, 0.6], [0.2, -0.1, 0.1], [-0.3, 0.2, 0.4]]).reshape(2, 3, 3)
    values = ROBOT.distance(points, threads=2)
    assert values.shape == (2, 3)
    assert values[0, 0] == one
    lower, upper = ROBOT.distance(points, bounds=True)
    assert lower.shape == upper.shape == (2, 3)
    assert np.all(lower <= values) and np.all(values <= upper)
    # The default tolerance, 1e-9 of the box's side, where the search converged
    # (beside Robot's touching faces it ends at its work limit, bounds still sound).
    side = max(np.subtract(ROBOT.default_box.max, ROBOT.default_box.min))
    assert upper[0, 0] - lower[0, 0] <= 1e-9 * side
    # The sign is the inside rule's: negative inside, a zero value (the last point) outside.
    inside = ROBOT.values(points.reshape(-1, 3)).reshape(2, 3) < 0
    assert np.array_equal(values < 0, inside)


def test_points_that_are_not_finite_give_nan_and_the_rest_their_distance():
    points = np.array([[np.nan, 0, 0], [0, np.inf, 0], [0.1, -0.2, 0.45]])
    values = ROBOT.distance(points)
    assert np.isnan(values[:2]).all() and np.isfinite(values[2])
    assert values[2] == ROBOT.distance(points[2])
    lower, upper = ROBOT.distance(points, bounds=True)
    assert np.isnan(lower[:2]).all() and np.isnan(upper[:2]).all()


def test_the_grid_is_field_grids_points_with_its_signs():
    box = ((-0.5, -0.6, 0.0), (0.5, 0.6, 0.9))
    grid = ROBOT.sdf_grid((5, 6, 4), box, threads=3)
    assert grid.shape == (5, 6, 4) and grid.flags.f_contiguous
    values = ROBOT.grid((5, 6, 4), box)
    assert np.array_equal(grid < 0, values < 0)
    # Each point is the distance there, with the grid's tolerance and box.
    x, y, z = zembra.grid_coordinates(box, (5, 6, 4))
    voxel = max(1.0 / 4, 1.2 / 5, 0.9 / 3)
    at = ROBOT.distance([x[3], y[2], z[1]], box=box, tolerance=0.01 * voxel)
    assert_same_bits(grid[3, 2, 1], at)


def test_a_band_clamps_to_band_voxels():
    box = ((-0.6, -0.6, -0.1), (0.6, 0.6, 1.1))
    grid = ROBOT.sdf_grid(7, box, band=1.5)
    cap = 1.5 * 0.2
    assert np.abs(grid).max() == cap
    assert np.any(np.abs(grid) < cap)
    assert np.array_equal(grid < 0, ROBOT.sdf_grid(7, box) < 0)
    with pytest.raises(zembra.UsageError, match="band must be a positive number"):
        ROBOT.sdf_grid(4, band=0)


def test_to_vdb_writes_the_commands_level_set(tmp_path, run_command):
    path = tmp_path / "robot.vdb"
    try:
        summary = ROBOT.to_vdb(str(path), resolution=16, band=2, threads=2)
    except zembra.UsageError as error:
        assert "this build has no OpenVDB" in str(error)
        return
    assert summary.startswith("FRobot: narrow band of 2 voxels either side")
    assert path.stat().st_size > 1000
    command = run_command("vdb", "robot", "-o", tmp_path / "cli.vdb", "--resolution", 16, "--band", 2)
    assert command.returncode == 0, command.stderr
    # The same band (the evaluations counted depend on the threads' caches).
    assert command.stdout.split("; field")[0] == summary.split("; field")[0]


def test_openvdb_is_bound_only_once_a_vdb_file_is_written(tmp_path):
    # Importing the package loads no OpenVDB; to_vdb loads the writer module
    # from the package's own folder.
    script = (
        "import sys, zembra\n"
        "maps = lambda: open('/proc/self/maps').read()\n"
        "print('libopenvdb' in maps())\n"
        "try:\n"
        "    zembra.Field('robot').to_vdb(sys.argv[1], resolution=8, band=1)\n"
        "except zembra.UsageError as error:\n"
        "    print(error)\n"
        "print('libopenvdb' in maps())\n"
    )
    ran = subprocess.run([sys.executable, "-c", script, str(tmp_path / "robot.vdb")],
                         capture_output=True, text=True, check=True)
    lines = ran.stdout.splitlines()
    assert lines[0] == "False", ran.stdout
    if "this build has no OpenVDB" in ran.stdout:
        return
    assert lines[1:] == ["True"], ran.stdout
    assert (tmp_path / "robot.vdb").stat().st_size > 0


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: ROBOT.distance(np.zeros((4, 2))), ValueError, r"\(3,\) or \(\.\.\., 3\)"),
        (lambda: ROBOT.distance("abc"), TypeError, "dtype"),
        (lambda: ROBOT.distance(None), TypeError, "None"),
        (lambda: ROBOT.distance([0, 0, 0], tolerance=-1), zembra.UsageError, "tolerance"),
        (lambda: ROBOT.distance([0, 0, 0], bounds="yes"), TypeError, "bounds"),
        (lambda: ROBOT.to_vdb("/nonexistent/folder/x.vdb", resolution=8), zembra.UsageError, "x.vdb"),
        (lambda: ROBOT.to_vdb("x.vdb", voxel=0.1, resolution=8), zembra.UsageError, "not both"),
        (lambda: ROBOT.to_vdb("x.vdb", band=0), zembra.UsageError, "half-width"),
    ],
)
def test_bad_input_is_refused(call, error, message, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error, match=message):
        call()
    assert list(tmp_path.iterdir()) == []
