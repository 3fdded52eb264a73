"""Pictures that say how they were made: numpy RGBA arrays (every existing
use of an array still works) with the frame or extent as attributes."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

from ._shapes import Box


class _Described(np.ndarray):
    """An ndarray carrying a few attributes; views and copies keep them."""

    _attributes: tuple[str, ...] = ()

    def __new__(cls, array: np.ndarray, **attributes: Any) -> "_Described":
        described = np.asarray(array).view(cls)
        for name in cls._attributes:
            setattr(described, name, attributes.get(name))
        return described

    def __array_finalize__(self, obj: Any) -> None:
        for name in self._attributes:
            setattr(self, name, getattr(obj, name, None))

    def __reduce__(self):
        # Pickles (Dask, multiprocessing) as the plain array it is.
        return np.asarray(self).__reduce__()


class RenderedImage(_Described):
    """A render's (H, W, 4) or an animation's (F, H, W, 4) uint8 RGBA
    pixels. ``frame``: the Box the camera framed; give it back as
    ``frame=`` and the next picture keeps this one's scale and place.
    ``parameters``: an animation's parameters, one tuple per frame (None for
    a render)."""

    _attributes = ("frame", "parameters")
    frame: Box
    parameters: Optional[list[tuple[float, ...]]]


class SliceImage(_Described):
    """A slice's (H, W, 4) uint8 RGBA pixels. ``extent``: (left, right,
    bottom, top) in model units along the picture's two axes, for the whole
    array (margins and colour bar included, at the field's pixel size), as
    ``matplotlib.pyplot.imshow(image, extent=image.extent)`` takes it;
    ``axes``: the names of those axes ("x", "y"; "z" decreases to the right
    from the side and upwards from the top)."""

    _attributes = ("extent", "axes")
    extent: tuple[float, float, float, float]
    axes: tuple[str, str]


def frame_box(frame: Any) -> Any:
    """A frame argument as the module takes it: None, or a box in any form."""
    return None if frame is None else Box.of(frame)
