"""The package's Python forms: one point or any stack of points, the
registry entry as Field.info, animate as a method, and the old names that
still work with a warning."""

import numpy as np
import pytest

import zembra
from conftest import assert_same_bits

FIELD = zembra.Field("cr", 0.5)


@pytest.mark.parametrize("stack", [(3,), (5, 3), (2, 4, 3), (2, 1, 3, 3), (0, 3)], ids=str)
def test_values_and_gradients_take_any_stack_of_points(stack):
    points = np.random.default_rng(len(stack)).uniform(-1, 1, stack)
    flat = points.reshape(-1, 3)
    values = FIELD.values(points)
    assert np.shape(values) == stack[:-1]
    assert_same_bits(np.reshape(values, -1), FIELD.values(flat))
    gradients = FIELD.gradients(points)
    assert gradients.shape == stack
    assert_same_bits(gradients.reshape(-1, 3), FIELD.gradients(flat))


def test_one_point_gives_a_numpy_scalar_with_the_axes_bits():
    value = FIELD.values([0.1, 0.2, 0.3])
    assert isinstance(value, np.float64)
    assert_same_bits(value, FIELD.values(0.1, 0.2, 0.3))
    # A view with a stride along the last axis is read where it lies.
    wide = np.arange(24.0).reshape(2, 4, 3)[:, ::2, ::-1] / 30
    assert_same_bits(FIELD.values(wide), FIELD.values(np.ascontiguousarray(wide)))


def test_field_info_is_the_registry_entry_and_shape_a_deprecated_alias():
    assert FIELD.info is zembra.shape("cr")
    with pytest.warns(DeprecationWarning, match="Field.info"):
        assert FIELD.shape is FIELD.info


def test_animate_is_a_method_of_the_field():
    frames = zembra.Field("nl", 0.3).animate(frames=3, width=24, height=20)
    assert frames.shape == (3, 20, 24, 4)
    assert np.array_equal(frames, zembra.animate("nl", frames=3, width=24, height=20))
