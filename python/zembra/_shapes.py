"""The shapes the library defines, by export name or short name, with their
parameters and default boxes."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, NamedTuple

from . import _core


class Box(NamedTuple):
    """An axis-aligned box of model space: ``min`` and ``max`` corners as
    (x, y, z). ``numpy.asarray(box)`` is its (2, 3) array. Anywhere a box is
    taken, ``((xmin, ymin, zmin), (xmax, ymax, zmax))`` or six numbers
    ``(xmin, ymin, zmin, xmax, ymax, zmax)`` do as well; every side must be
    finite and positive."""

    min: tuple[float, float, float]
    max: tuple[float, float, float]

    @classmethod
    def of(cls, box: Any) -> "Box":
        """The box given in any of the forms above, checked: UsageError (a
        ValueError) for a side that is zero, reversed or not finite."""
        low, high = _core.check_box(box)
        return cls(low, high)


@dataclass(frozen=True)
class ShapeInfo:
    """One of the library's eleven shapes.

    Attributes:
        name: the library's export, e.g. ``"FMeta2CR"``.
        short_name: e.g. ``"cr"``.
        parameters: the parameter names: ``()``, ``("t",)`` or ``("s", "u")``.
        description: one line, as ``zembra list`` prints it.
        models: the short names of the plain models it is made of.
    """

    name: str
    short_name: str
    parameters: tuple[str, ...]
    description: str
    models: tuple[str, ...]

    @property
    def is_morph(self) -> bool:
        """True for the blends (shapes with parameters)."""
        return bool(self.parameters)

    def default_box(self, *parameters: float, box: str = "figure") -> Box:
        """A box holding the solid for these parameters, with a margin of 4 %
        of its longest side (``zembra list`` shows those for 0.5). ``box``
        chooses which: ``"figure"`` (the default: Oct without the detached
        bar of its arms' ring, and one box for a morph's whole range of
        parameters in [0, 1]), ``"fit"`` (the figure at these parameters
        alone) or ``"solid"`` (the whole solid, Oct's bar too)."""
        low, high = _core.default_box(self.name, [float(p) for p in parameters], box)
        return Box(low, high)


_SHAPES = tuple(ShapeInfo(**entry) for entry in _core.shapes())


def shapes() -> tuple[ShapeInfo, ...]:
    """All eleven shapes: the four models (oct, robot, rob_let, nihon), the six
    two-model morphs (cl, cn, cr, nl, nr, rl; parameter t) and the four-model
    morph meta4 (parameters s and u)."""
    return _SHAPES


def shape(name: str) -> ShapeInfo:
    """The shape called `name`: its export name (``"FMeta2CR"``) or short name
    (``"cr"``), in any letter case. Raises UsageError (a ValueError) for an
    unknown name."""
    if isinstance(name, ShapeInfo):
        return name
    if not isinstance(name, str):
        raise TypeError(f"a shape is named by a str, got {type(name).__name__}")
    export = _core.lookup(name)
    return next(info for info in _SHAPES if info.name == export)

