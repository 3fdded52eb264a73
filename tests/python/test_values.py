"""Values at points: the exports' bits in both input forms, for any dtype,
layout and thread count, without copying float64 input, with the GIL
released."""

import multiprocessing
import threading
import tracemalloc
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import zembra
from conftest import FIELDS, assert_same_bits, random_points


def test_values_equal_the_shared_table_in_both_forms(shared_table):
    assert set(shared_table) == {info.name for info in zembra.shapes()}
    checked = 0
    for info in zembra.shapes():
        rows = shared_table[info.name]
        # Python refuses NaN and infinite parameters, as the command does.
        rows = rows[np.all(np.isfinite(rows[:, 3 : 3 + len(info.parameters)]), axis=1)]
        checked += len(rows)
        # One call per parameter set, so that each field is bound once.
        parameters = rows[:, 3 : 3 + len(info.parameters)]
        for key in np.unique(parameters, axis=0):
            chosen = rows[np.all(parameters == key, axis=1)]
            field = zembra.Field(info.name, *key)
            points = np.ascontiguousarray(chosen[:, :3])
            assert_same_bits(field.values(points), chosen[:, 5])
            assert_same_bits(field.values(chosen[:, 0], chosen[:, 1], chosen[:, 2]), chosen[:, 5])
    assert checked > 5000  # of 6,477 rows; the others have NaN or infinite parameters


@pytest.mark.parametrize("field", FIELDS, ids=repr)
def test_random_points_equal_the_scalar_export(field, scalar_export):
    points = random_points(field, 3000, seed=len(repr(field)))
    expected = scalar_export(field.name, field.parameters, *points.T)
    assert_same_bits(field.values(points), expected)
    assert_same_bits(field.values(points[:, 0], points[:, 1], points[:, 2]), expected)
    assert_same_bits(field(points, threads=3), expected)


# Each form of input, and the float64 C-contiguous points it must equal.
LAYOUTS = {
    "C order": lambda p: p,
    "Fortran order": np.asfortranarray,
    "every other row": lambda p: np.repeat(p, 2, axis=0)[::2],
    "reversed columns view": lambda p: p[:, ::-1][:, ::-1],
    "float32": lambda p: p.astype(np.float32),
    "float16": lambda p: p.astype(np.float16),
    "big-endian": lambda p: p.astype(">f8"),
    "long double": lambda p: p.astype(np.longdouble),
    "nested lists": lambda p: p.tolist(),
    "integers": lambda p: np.round(p * 4).astype(np.int32),
}


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_every_dtype_and_layout_is_read_as_float64(layout):
    field = zembra.Field("cr", 0.5)
    given_points = layout(random_points(field, 20000, seed=7))
    reference = np.ascontiguousarray(np.asarray(given_points, dtype=np.float64))
    expected = field.values(reference)
    assert_same_bits(field.values(given_points, threads=2), expected)
    if isinstance(given_points, np.ndarray):
        assert_same_bits(field.values(*given_points.T), expected)


@settings(max_examples=40, deadline=None)
@given(
    shapes=hnp.mutually_broadcastable_shapes(num_shapes=3, max_dims=3, max_side=6),
    dtype=st.sampled_from([np.float64, np.float32, np.int16]),
    seed=st.integers(0, 2**32 - 1),
)
def test_axes_broadcast_like_numpy(shapes, dtype, seed):
    rng = np.random.default_rng(seed)
    x, y, z = (rng.uniform(-1, 1, shape).astype(dtype) for shape in shapes.input_shapes)
    field = zembra.Field("meta4", 0.25, 0.5)
    result = field.values(x, y, z)
    assert np.shape(result) == shapes.result_shape
    stacked = np.stack(np.broadcast_arrays(*(np.asarray(a, np.float64) for a in (x, y, z))), -1)
    assert_same_bits(result, field.values(stacked.reshape(-1, 3)).reshape(shapes.result_shape))


def test_scalars_give_a_numpy_scalar_and_empty_input_an_empty_result():
    robot = zembra.Field("robot")
    value = robot.values(0.0, 0.0, 0.45)
    assert isinstance(value, np.float64) and value == robot.values([[0.0, 0.0, 0.45]])[0]
    for empty in (np.empty((0, 3)), [], np.empty((0, 3), np.float32)):
        result = robot.values(empty)
        assert result.shape == (0,) and result.dtype == np.float64
    assert robot.values(np.empty(0), np.empty(0), 1.0).shape == (0,)
    assert robot.values(np.empty((2, 0)), 0, 0).shape == (2, 0)
    assert robot.gradients(np.empty((0, 3))).shape == (0, 3)


@pytest.mark.parametrize("threads", [1, 2, 5, 0])
def test_threads_never_change_the_bits(threads):
    field = zembra.Field("nihon")
    points = random_points(field, 100_003, seed=3)
    assert_same_bits(field.values(points, threads=threads), field.values(points, threads=1))


def _peak_bytes(call):
    tracemalloc.start()
    try:
        call()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("order", ["C", "F"])
def test_float64_points_are_not_copied(order):
    field = zembra.Field("rob_let")
    points = np.asarray(random_points(field, 200_000, seed=5), order=order)
    result_bytes = len(points) * 8
    # numpy reports its allocations to tracemalloc: only the result is new.
    assert _peak_bytes(lambda: field.values(points)) < 1.25 * result_bytes
    # A float32 copy is made (and measured), so the check would see one.
    assert _peak_bytes(lambda: field.values(points.astype(np.float32))) > 2 * result_bytes


def test_the_gil_is_released_while_values_compute():
    field = zembra.Field("meta4", 0.5, 0.5)
    points = random_points(field, 2_000_000, seed=11)
    started, done = threading.Event(), threading.Event()

    def evaluate():
        started.set()
        field.values(points, threads=1)
        done.set()

    worker = threading.Thread(target=evaluate)
    worker.start()
    started.wait()
    turns = 0
    while not done.is_set():  # runs only while the worker does not hold the GIL
        turns += 1
    worker.join()
    assert turns > 1000


def _values_in_a_child(points):
    return zembra.Field("cl", 0.5).values(points, threads=4)


def test_threads_survive_fork_and_concurrent_callers():
    field = zembra.Field("cl", 0.5)
    points = random_points(field, 60_000, seed=12)
    expected = field.values(points, threads=4)  # the parent's batch threads exist now
    # Python's multiprocessing forks on Linux: the children need threads of their own.
    with multiprocessing.get_context("fork").Pool(2) as pool:
        results = pool.map_async(_values_in_a_child, [points] * 3).get(timeout=60)
    for result in results:
        assert_same_bits(result, expected)
    # Callers at once: one has the batch threads, the others threads of their own.
    with ThreadPoolExecutor(4) as callers:
        for result in callers.map(lambda _: field.values(points, threads=3), range(8)):
            assert_same_bits(result, expected)
