"""Interval enclosures hold every value over their box; exact gradients
agree with central differences of the values."""

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import zembra
from conftest import FIELDS, assert_same_bits, random_points


@settings(max_examples=60, deadline=None)
@given(
    field=st.sampled_from(FIELDS),
    corner=st.tuples(*[st.floats(-1.2, 1.2)] * 3),
    size=st.tuples(*[st.floats(1e-6, 0.8)] * 3),
    seed=st.integers(0, 2**32 - 1),
)
def test_enclosures_hold_the_values_at_random_points_of_random_boxes(field, corner, size, seed):
    low = np.array(corner)
    high = low + np.array(size)
    lo, hi = field.enclose((low, high))
    assert lo <= hi
    rng = np.random.default_rng(seed)
    inside = low + rng.random((500, 3)) * (high - low)
    # Every corner too: the enclosure holds the closed box.
    corners = np.array([[(low, high)[bit][a] for a, bit in enumerate(b)] for b in np.ndindex(2, 2, 2)])
    values = field.values(np.vstack([inside, corners]))
    assert np.all((lo <= values) & (values <= hi))


@pytest.mark.parametrize("field", FIELDS, ids=repr)
def test_gradients_match_central_differences(field):
    points = random_points(field, 400, seed=9, margin=0.0)
    gradients = field.gradients(points)
    assert gradients.shape == (400, 3)
    h = 1e-6
    tested = 0
    for axis in range(3):
        step = np.zeros(3)
        step[axis] = h
        centre = field.values(points)
        ahead, behind = field.values(points + step), field.values(points - step)
        forward, backward = (ahead - centre) / h, (centre - behind) / h
        central = (ahead - behind) / (2 * h)
        scale = 1 + np.abs(central)
        # Near a crease of an R-function the one-sided slopes disagree: skip those points.
        smooth = np.abs(forward - backward) < 1e-3 * scale
        assert np.all(np.abs(gradients[smooth, axis] - central[smooth]) < 1e-4 * scale[smooth])
        tested += np.count_nonzero(smooth)
    assert tested > 0.9 * 3 * len(points)


def test_gradients_take_both_input_forms_and_threads():
    field = zembra.Field("cn", 0.7)
    points = random_points(field, 30_000, seed=4)
    expected = field.gradients(points, threads=1)
    assert_same_bits(field.gradients(points[:, 0], points[:, 1], points[:, 2], threads=4), expected)
    plane = field.gradients(np.linspace(-1, 1, 5)[:, None], np.linspace(-1, 1, 4), 0.0)
    assert plane.shape == (5, 4, 3)
