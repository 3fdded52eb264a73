"""Animations of the morphs, and the picture files: PNG, animated GIF and
animated PNG with the zembra command's bytes."""

from __future__ import annotations

from collections.abc import Sequence
from typing import Any, Optional, Union

import numpy as np

from . import _checks, _core
from ._images import RenderedImage, frame_box
from ._shapes import Box
from ._progress import progress_callback
from ._shapes import ShapeInfo, shape as find_shape


def animate(
    shape: Union[str, ShapeInfo],
    frames: int = 48,
    width: int = 400,
    height: int = 400,
    *,
    view: Union[None, str, tuple[float, float]] = None,
    projection: str = "orthographic",
    background: str = "#f2f1ec",
    box: Optional[Any] = None,
    frame: Optional[Any] = None,
    at: Optional[Sequence[Any]] = None,
    path: Optional[Sequence[Any]] = None,
    threads: int = 0,
    progress: Any = None,
) -> RenderedImage:
    """A morph's frames, as ``zembra animate`` renders them, as an
    (frames, height, width, 4) uint8 RGBA array, a ``RenderedImage`` with
    the ``frame`` and each frame's ``parameters``. By default the looping
    tour: a two-model morph goes from t = 0 to 1 and back; meta4 tours the
    square of (s, u): Oct, Robot, Rob_let, Nihon around the edges, then
    across both diagonals. ``at=[0, 0.1, 0.5]`` (meta4: ``[(0, 0), (1,
    1)]``) gives one frame at each, ``frames`` not read; ``path=[0.2, 0.8]``
    (meta4: ``[(0, 0), (1, 0), (1, 1)]``) spreads ``frames`` frames evenly
    along the line through the points, both ends included. One camera
    frames every frame's solid (or ``frame``), and each frame is what
    ``Field.render`` gives at its parameters with that frame; frames render
    in parallel. The look options are those of ``Field.render``;
    ``save_animation`` writes the command's bytes. ``progress``: see
    ``Field.mesh``.
    """
    info = find_shape(shape)
    options = dict(
        frames=_checks.integer(frames, "frames"),
        frame=frame_box(frame),
        at=_parameter_sets(at, "at"),
        path=_parameter_sets(path, "path"),
        width=_checks.integer(width, "width"),
        height=_checks.integer(height, "height"),
        view=_checks.view_text(view),
        projection=_checks.text(projection, "projection"),
        background=_checks.text(background, "background"),
        threads=_checks.threads(threads),
    )
    with progress_callback(progress, f"animate {info.short_name}") as callback:
        images, framed, parameters = _core.animate(info.name, box, progress=callback, **options)
    return RenderedImage(
        images, frame=Box(*framed), parameters=[tuple(p) for p in parameters]
    )


def _parameter_sets(sets: Optional[Sequence[Any]], name: str) -> list[list[float]]:
    """Frames' parameters: each a number (t) or a sequence of numbers."""
    if sets is None:
        return []
    if isinstance(sets, (str, bytes)) or not isinstance(sets, Sequence) and not isinstance(
        sets, np.ndarray
    ):
        raise TypeError(f"{name} must be a sequence of parameters, got {type(sets).__name__}")
    result = []
    for item in sets:
        values = np.atleast_1d(np.asarray(item, dtype=np.float64))
        if values.ndim != 1:
            raise TypeError(f"each item of {name} is a number or a sequence of numbers")
        result.append([float(v) for v in values])
    return result


def encode_png(image: Any) -> bytes:
    """The (H, W, 4) uint8 RGBA picture as PNG bytes: RGB when every pixel is
    opaque, RGBA otherwise, as the command writes them."""
    return _core.encode_png(image)


def save_png(image: Any, path: Any, *, progress: Any = None) -> None:
    """Writes the (H, W, 4) uint8 RGBA picture to `path` (.png), whole or not
    at all: Ctrl-C (KeyboardInterrupt) leaves whatever was at `path` as it
    was. ``progress``: see ``Field.mesh``."""
    checked = _checks.path(path)
    with progress_callback(progress, "save png") as callback:
        _core.save_png(image, checked, progress=callback)


def encode_animation(frames: Any, format: str = "gif", fps: float = 12) -> bytes:
    """The (F, H, W, 4) uint8 frames as an animation that loops forever:
    "gif" (one shared 256-colour palette) or "png" (animated PNG), at `fps`
    frames per second, in (0, 100]."""
    return _core.encode_animation(frames, _checks.real(fps, "fps"), _checks.text(format, "format"))


def save_animation(frames: Any, path: Any, fps: float = 12, *, progress: Any = None) -> None:
    """Writes the (F, H, W, 4) uint8 frames to `path`: .gif, or .png for an
    animated PNG, whole or not at all, as ``save_png`` does."""
    checked, rate = _checks.path(path), _checks.real(fps, "fps")
    with progress_callback(progress, "save animation") as callback:
        _core.save_animation(frames, checked, rate, progress=callback)
