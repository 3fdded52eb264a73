"""Grids and values on Dask: chunks computed by the batch library on the
workers of a local cluster of two processes (loopback only) have exactly the
local bits, whatever the chunking; Zarr and HDF5 store them through Dask's
own writers."""

import dask
import dask.array as da
import numpy as np
import pytest

distributed = pytest.importorskip("distributed")

import zembra
import zembra.dask
from conftest import assert_same_bits, random_points


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        worker_dashboard_address=None,
    ) as cluster, distributed.Client(cluster, timeout="60s") as client:
        client.wait_for_workers(2, timeout=60)
        yield client


FIELD = zembra.Field("cr", 0.5)
COUNTS = (40, 36, 30)


@pytest.mark.parametrize("chunks", [(16, 12, 30), (7, 36, 11)], ids=str)
def test_dask_grid_on_two_workers_equals_the_local_grid(client, chunks):
    lazy = zembra.dask.grid(FIELD, COUNTS, chunks=chunks)
    assert lazy.shape == COUNTS and lazy.chunksize == chunks
    with distributed.get_task_stream(client) as tasks:
        result = lazy.compute()
    assert len({task["worker"] for task in tasks.data}) == 2  # both workers took chunks
    assert_same_bits(result, FIELD.grid(COUNTS))


def test_dask_values_equal_the_local_values(client):
    points = random_points(FIELD, 50_000, seed=2)
    expected = FIELD.values(points)
    lazy = zembra.dask.values(FIELD, da.from_array(points, chunks=(7_000, 1)))
    assert lazy.shape == (50_000,)
    assert_same_bits(lazy.compute(), expected)
    x, y, z = (da.from_array(points[:, a], chunks=9_000) for a in range(3))
    assert_same_bits(zembra.dask.values(FIELD, x, y, z).compute(), expected)
    # Broadcast axes: a plane of points from a row and a column.
    row, column = np.linspace(-1, 1, 50)[:, None], np.linspace(-1, 1, 40)
    lazy = zembra.dask.values(FIELD, da.from_array(row, chunks=20), da.from_array(column, chunks=15), 0.1)
    assert lazy.shape == (50, 40)
    assert_same_bits(lazy.compute(), FIELD.values(row, column, 0.1))


def test_a_grid_stores_to_zarr_from_the_workers(client, tmp_path):
    zarr = pytest.importorskip("zarr")
    path = tmp_path / "field.zarr"
    zembra.dask.grid(FIELD, COUNTS, chunks=(20, 18, 15)).to_zarr(str(path))
    assert_same_bits(zarr.open(str(path), mode="r")[...], FIELD.grid(COUNTS))


def test_a_grid_stores_to_hdf5(tmp_path):
    h5py = pytest.importorskip("h5py")
    path = tmp_path / "field.h5"
    # HDF5 files are written by one process: Dask's threads, not the cluster.
    with dask.config.set(scheduler="threads"):
        da.to_hdf5(str(path), "/robot", zembra.dask.grid(zembra.Field("robot"), 24, chunks=10))
    with h5py.File(path, "r") as stored:
        assert_same_bits(stored["/robot"][...], zembra.Field("robot").grid(24))


# Fields with no, one and two parameters: each store says which it holds.
STORED = [zembra.Field("robot"), FIELD, zembra.Field("meta4", 0.25, 0.75)]


@pytest.mark.parametrize("field", STORED, ids=repr)
def test_stores_written_through_dask_say_what_they_hold(field, client, tmp_path):
    zarr = pytest.importorskip("zarr")
    h5py = pytest.importorskip("h5py")
    box = ((-1.0, -1.25, -0.5), (1.0, 1.0, 0.75))
    expected = field.grid(COUNTS, box)
    attributes = field.grid_attributes(box)
    assert attributes["shape"] == field.name and attributes["box"] == [-1, -1.25, -0.5, 1, 1, 0.75]
    assert attributes["parameters"] == list(field.parameters)
    zembra.dask.to_zarr(field, COUNTS, str(tmp_path / "v.zarr"), box, chunks=(20, 18, 15))
    stored = zarr.open_array(str(tmp_path / "v.zarr"), mode="r")
    assert_same_bits(stored[...], expected)
    assert dict(stored.attrs) == attributes
    with dask.config.set(scheduler="threads"):
        zembra.dask.to_hdf5(field, COUNTS, tmp_path / "v.h5", "/volume", box, chunks=16)
    with h5py.File(tmp_path / "v.h5", "r") as file:
        assert_same_bits(file["/volume"][...], expected)
        read = {k: v.tolist() if hasattr(v, "tolist") else v for k, v in file["/volume"].attrs.items()}
        assert read == attributes


def test_dask_input_is_checked():
    with pytest.raises(ValueError, match=r"points must be an \(N, 3\) array"):
        zembra.dask.values(FIELD, da.zeros((10, 2)))
    with pytest.raises(TypeError, match="dtype complex128"):
        zembra.dask.values(FIELD, da.zeros((10, 3), dtype=complex))
    with pytest.raises(TypeError, match="zembra.Field"):
        zembra.dask.grid("robot", 8)
    with pytest.raises(ValueError, match="zero or negative size"):
        zembra.dask.grid(FIELD, 8, box=((0, 0, 0), (1, 0, 1)))
    with pytest.raises(ValueError, match="must not be negative"):
        zembra.dask.grid(FIELD, (4, -1, 4))


# Certified distances on the cluster: a distance grid and a sample set give
# the same bits for two chunkings, on two worker processes.

def test_dask_sdf_grid_equals_the_local_grid_for_any_chunking(client):
    box = ((-0.5, -0.6, 0.0), (0.5, 0.6, 0.9))
    expected = zembra.Field("robot").sdf_grid((6, 5, 4), box, band=2)
    for chunks in [(3, 5, 2), (6, 2, 3)]:
        lazy = zembra.dask.sdf_grid(zembra.Field("robot"), (6, 5, 4), box, band=2, chunks=chunks)
        assert_same_bits(lazy.compute(), expected)


def test_samples_are_the_same_bits_for_two_chunkings_on_two_workers(client, tmp_path):
    zarr = pytest.importorskip("zarr")
    robot = zembra.Field("robot")
    stored = []
    for chunks in (700, 1100):
        samples = zembra.dask.sample_set(robot, 2000, seed=7, sigma=0.02, chunks=chunks,
                                         surface_resolution=48)
        path = tmp_path / f"samples-{chunks}.zarr"
        with distributed.get_task_stream(client) as tasks:
            samples.to_zarr(str(path))
        assert len({task["worker"] for task in tasks.data}) == 2
        stored.append(zarr.open_group(str(path), mode="r"))
    first, second = stored
    for key in ("points", "sdf", "lower", "upper", "inside"):
        if key == "inside":
            assert np.array_equal(first[key][...], second[key][...])
        else:
            assert_same_bits(first[key][...], second[key][...])
    assert dict(first.attrs) == dict(second.attrs)
    assert first.attrs["seed"] == 7 and first.attrs["sigma"] == 0.02
    assert first.attrs["shape"] == "FRobot" and len(first.attrs["box"]) == 2
    points, sdf = first["points"][...], first["sdf"][...]
    lower, upper = first["lower"][...], first["upper"][...]
    assert points.shape == (2000, 3)
    assert np.all(lower <= sdf) and np.all(sdf <= upper)
    assert np.array_equal(first["inside"][...], robot.values(points) < 0)
    assert np.array_equal(sdf < 0, first["inside"][...])
    # About half the samples lie within a few sigma of the surface.
    assert 0.35 < np.mean(np.abs(sdf) < 0.06) < 0.8
    # Another seed, other points.
    other = zembra.dask.sample_set(robot, 50, seed=8, surface_resolution=48).points.compute()
    assert not np.array_equal(other, points[:50])


def test_sample_chunks_are_tasks_of_their_own():
    # A task shared by every chunk (the surface, once) drew them all to the
    # worker that held its result, leaving the others idle.
    from dask.core import get_dependencies

    samples = zembra.dask.sample_set(zembra.Field("robot"), 3000, seed=1, chunks=1000,
                                     surface_resolution=32)
    graph = dict(samples.sdf.__dask_graph__())
    chunks = [key for key in graph
              if isinstance(key, tuple) and key[0].startswith("zembra-samples-")]
    assert len(chunks) == 3
    for key in chunks:
        assert get_dependencies(graph, key) == set()


def test_sample_numbers_depend_on_the_index_alone_across_random_blocks():
    from zembra.dask import RANDOM_BLOCK, _random_numbers

    whole = _random_numbers(5, 0, RANDOM_BLOCK + 100)
    part = _random_numbers(5, RANDOM_BLOCK - 30, RANDOM_BLOCK + 70)
    for key, values in part.items():
        assert np.array_equal(values, whole[key][RANDOM_BLOCK - 30 : RANDOM_BLOCK + 70])


def test_sample_sets_check_their_options():
    robot = zembra.Field("robot")
    with pytest.raises(ValueError, match="near must be a share"):
        zembra.dask.sample_set(robot, 10, near=1.5)
    with pytest.raises(ValueError, match="sigma"):
        zembra.dask.sample_set(robot, 10, sigma=-1)
    with pytest.raises(ValueError, match="n must not be negative"):
        zembra.dask.sample_set(robot, -1)
    with pytest.raises(zembra.UsageError, match="tolerance"):
        zembra.dask.sample_set(robot, 10, tolerance=-1)
    with pytest.raises(TypeError, match="seed"):
        zembra.dask.sample_set(robot, 10, seed=1.5)
