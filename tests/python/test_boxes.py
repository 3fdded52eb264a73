"""Default boxes by choice (figure, fit, solid), the warning when inside
points lie outside the box a call used, and pictures that the figure fills."""

import warnings

import numpy as np
import pytest

import zembra

BACKGROUND = np.array([242, 241, 236, 255], dtype=np.uint8)


def drawn_fractions(image: np.ndarray) -> tuple[float, float]:
    """How much of the picture the solid takes: the larger of its bounding
    box's height and width as a fraction of the picture's, and the fraction
    of the pixels it covers (Oct's small figure and its far bar span the
    frame, yet cover under a tenth of it)."""
    drawn = np.any(image != BACKGROUND, axis=2)
    rows, columns = np.flatnonzero(drawn.any(axis=1)), np.flatnonzero(drawn.any(axis=0))
    if rows.size == 0:
        return 0.0, 0.0
    span = max((rows[-1] - rows[0] + 1) / image.shape[0],
               (columns[-1] - columns[0] + 1) / image.shape[1])
    return span, float(drawn.mean())


FRAMED = [(name, ()) for name in ("oct", "robot", "rob_let", "nihon")] + [
    ("cr", (t,)) for t in (0.0, 0.2, 0.5, 1.0)] + [
    ("cn", (0.0,)), ("cl", (0.1,)), ("meta4", (0.0, 0.0)), ("meta4", (0.5, 0.5))]


@pytest.mark.parametrize("name, parameters", FRAMED, ids=[f"{n}{p}" for n, p in FRAMED])
def test_the_figure_fills_the_picture(name, parameters):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zembra.OutsideBoxWarning)
        image = zembra.Field(name, *parameters).render(64, 64)
    span, covered = drawn_fractions(image)
    assert span >= 0.6 and covered >= 0.2, (span, covered)


@pytest.mark.parametrize("name, parameters, box, warns", [
    ("oct", (), None, True),
    ("oct", (), "solid", False),
    ("oct", (), "fit", True),
    ("robot", (), None, False),
    ("cr", (0.5,), None, False),
    ("cr", (0.0,), "figure", True),
    ("nihon", (), (-0.8, -0.9, 0, 0.8, 0.9, 0.8), True),
])
def test_a_warning_says_when_the_solid_leaves_the_box(name, parameters, box, warns):
    field = zembra.Field(name, *parameters)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        field.render(8, 8, box=box)
        field.mesh(resolution=8, box=box)
    outside = [w for w in caught if issubclass(w.category, zembra.OutsideBoxWarning)]
    assert len(outside) == (2 if warns else 0), [str(w.message) for w in caught]
    for w in outside:
        assert 'box="solid"' in str(w.message)
        assert w.filename == __file__  # it points at the caller's line


def test_the_warning_is_its_own_class_and_can_be_an_error():
    assert issubclass(zembra.OutsideBoxWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error", zembra.OutsideBoxWarning)
        with pytest.raises(zembra.OutsideBoxWarning):
            zembra.Field("oct").render(8, 8)
        zembra.Field("oct").render(8, 8, box="solid")


def test_box_choices():
    oct_info = zembra.shape("oct")
    figure, solid = oct_info.default_box(), oct_info.default_box(box="solid")
    assert figure.min[1] > -1.1 and solid.min[1] < -4.2  # the bar below the figure
    assert zembra.Field("oct").default_box == figure
    # One box for a morph's whole range; fit follows the parameter.
    boxes = {zembra.Field("cr", t).default_box for t in (0.0, 0.2, 0.5, 1.0)}
    assert len(boxes) == 1
    fits = {zembra.shape("cr").default_box(t, box="fit") for t in (0.0, 0.5)}
    assert len(fits) == 2
    with pytest.raises(zembra.UsageError, match="figure, fit or solid"):
        zembra.Field("oct").render(8, 8, box="whole")
