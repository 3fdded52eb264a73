"""Grids: the batch grid's bits and index order, blocks of a grid with the
whole grid's bits, and the coordinate formula."""

import numpy as np
import pytest

import zembra
from conftest import FIELDS, assert_same_bits

COUNTS = [(17, 9, 12), (1, 5, 3), (2, 1, 1), (33, 33, 33)]


@pytest.mark.parametrize("counts", COUNTS, ids=str)
@pytest.mark.parametrize("field", FIELDS[::2], ids=repr)
def test_grid_equals_the_batch_grid(field, counts, batch_grid):
    box = field.default_box
    grid = field.grid(counts)
    assert grid.shape == counts and grid.dtype == np.float64 and grid.flags.f_contiguous
    assert_same_bits(grid, batch_grid(field, counts, box))
    assert_same_bits(field.grid(counts, box, threads=3), grid)


def test_grid_index_i_j_k_is_the_point_x_i_y_j_z_k():
    field = zembra.Field("nr", 0.4)
    box = ((-0.5, -0.75, -0.25), (0.625, 0.5, 0.75))
    counts = (7, 5, 6)
    x, y, z = zembra.grid_coordinates(counts, box)
    assert [len(a) for a in (x, y, z)] == list(counts)
    points = np.stack(np.meshgrid(x, y, z, indexing="ij"), axis=-1)
    assert_same_bits(field.grid(counts, box), field.values(points.reshape(-1, 3)).reshape(counts))


def test_grid_coordinates_follow_the_batch_formula(batch_library):
    low, high = (-0.3, 1e-3, -7.0), (0.7, 0.1, 11.0)
    for counts in [(1, 2, 3), (10, 11, 1000)]:
        axes = zembra.grid_coordinates(counts, (low, high))
        for a, (axis, n) in enumerate(zip(axes, counts)):
            expected = [batch_library.zembra_batch_grid_coordinate(low[a], high[a], i, n) for i in range(n)]
            assert_same_bits(axis, expected)
            assert axis[0] == low[a] and (n == 1 or axis[-1] == high[a])


def test_blocks_of_a_grid_have_the_whole_grids_bits():
    field = zembra.Field("meta4", 0.6, 0.2)
    counts = (23, 19, 29)
    whole = field.grid(counts)
    rng = np.random.default_rng(1)
    for _ in range(20):
        start = [int(rng.integers(0, n)) for n in counts]
        block = [int(rng.integers(0, n - s + 1)) for n, s in zip(counts, start)]
        part = zembra._core.grid(field.name, list(field.parameters), counts, None, start, block)
        assert part.shape == tuple(block)
        assert_same_bits(part, whole[tuple(slice(s, s + b) for s, b in zip(start, block))])


def test_zero_counts_give_an_empty_grid():
    grid = zembra.Field("oct").grid((0, 4, 4))
    assert grid.shape == (0, 4, 4)
    assert zembra.Field("oct").grid(0).size == 0


def test_grid_coordinates_in_the_old_order_warn_and_give_the_same_axes():
    box, counts = ((-1.0, -2.0, 0.0), (1.0, 2.0, 0.5)), (3, 4, 5)
    with pytest.warns(DeprecationWarning, match="shape first, then the box"):
        old = zembra.grid_coordinates(box, counts)
    for a, b in zip(old, zembra.grid_coordinates(counts, box)):
        assert_same_bits(a, b)
