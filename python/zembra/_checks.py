"""Checks of the plain arguments (integers, numbers, text), with TypeError
for the wrong kind and ValueError for a value the C core cannot hold."""

from __future__ import annotations

import numbers
import operator
import os
from typing import Any

import numpy as np

_INT_MIN, _INT_MAX = -(2**31), 2**31 - 1


def integer(value: Any, name: str) -> int:
    """`value` as a C int: any integer (numpy's too, but not bool); TypeError otherwise."""
    try:
        if isinstance(value, bool):
            raise TypeError
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}") from None
    if not _INT_MIN <= value <= _INT_MAX:
        raise ValueError(f"{name} is out of range: {value}")
    return value


def real(value: Any, name: str) -> float:
    """`value` as a float: any real number (not bool or text); TypeError otherwise."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, got {type(value).__name__}")
    return float(value)


def boolean(value: Any, name: str) -> bool:
    """`value` as a bool: True or False (numpy's too); TypeError otherwise."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, got {type(value).__name__}")
    return bool(value)


def text(value: Any, name: str) -> str:
    """`value` as a str; TypeError otherwise."""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, got {type(value).__name__}")
    return value


def path(value: Any, name: str = "path") -> str:
    """A file path given as str or os.PathLike."""
    try:
        result = os.fspath(value)
    except TypeError:
        raise TypeError(f"{name} must be a str or os.PathLike, got {type(value).__name__}") from None
    if isinstance(result, bytes):
        result = os.fsdecode(result)
    return result


def threads(value: Any) -> int:
    """A thread count: 0 for every CPU the process may use, or a positive integer."""
    return integer(value, "threads")


def view_text(view: Any) -> str:
    """A view as the toolkit reads it: a name, "azimuth,elevation" in
    degrees, or "" for the shape's own."""
    if view is None:
        return ""  # the shape's own view
    if isinstance(view, str):
        return view
    if isinstance(view, (tuple, list)) and len(view) == 2:
        azimuth = real(view[0], "view azimuth")
        elevation = real(view[1], "view elevation")
        return f"{azimuth!r},{elevation!r}"
    raise TypeError(
        "view must be a name (front, back, side, left, top, bottom, iso) "
        f"or (azimuth, elevation) in degrees, got {type(view).__name__}"
    )
