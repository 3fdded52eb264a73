"""A mesh's picture for notebooks: its triangles drawn back to front with
matplotlib, shaded by the light on each, seen from the renderer's default
iso view (the toolkit ray-casts fields, not meshes)."""

from __future__ import annotations

import io
from typing import Any, Optional

import numpy as np

# The renderer's default look: its background, a view from the front right
# and above, and a light over the viewer's shoulder.
_BACKGROUND = "#f2f1ec"
_SURFACE = np.array([0.80, 0.62, 0.45])
_AZIMUTH, _ELEVATION = np.radians(35.0), np.radians(25.0)
_SIDE_PIXELS = 400


def _view_axes() -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Right, up and towards-the-viewer unit vectors of the view (y up)."""
    towards = np.array(
        [
            np.sin(_AZIMUTH) * np.cos(_ELEVATION),
            np.sin(_ELEVATION),
            np.cos(_AZIMUTH) * np.cos(_ELEVATION),
        ]
    )
    right = np.cross([0.0, 1.0, 0.0], towards)
    right /= np.linalg.norm(right)
    return right, np.cross(towards, right), towards


def mesh_png(mesh: Any) -> Optional[bytes]:
    """PNG bytes of the mesh's picture, or None without matplotlib or triangles."""
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.collections import PolyCollection
        from matplotlib.figure import Figure
    except ImportError:
        return None
    vertices = np.asarray(mesh.vertices, np.float64)
    triangles = np.asarray(mesh.triangles, np.int64)
    if len(triangles) == 0:
        return None
    right, up, towards = _view_axes()
    corners = vertices[triangles]  # (F, 3, 3)
    faces = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    lengths = np.linalg.norm(faces, axis=1)
    faces = faces / np.where(lengths > 0, lengths, 1.0)[:, None]
    facing = faces @ towards > 0  # the closed mesh's back faces are hidden anyway
    corners, faces = corners[facing], faces[facing]
    order = np.argsort(corners.mean(axis=1) @ towards, kind="stable")  # far first
    corners, faces = corners[order], faces[order]
    light = towards + 0.6 * up + 0.3 * right
    light /= np.linalg.norm(light)
    brightness = 0.25 + 0.75 * np.clip(faces @ light, 0.0, 1.0)
    colours = np.clip(_SURFACE[None, :] * brightness[:, None], 0.0, 1.0)
    flat = np.stack([corners @ right, corners @ up], axis=-1)  # (F, 3, 2)
    figure = Figure(figsize=(4, 4), dpi=_SIDE_PIXELS / 4, facecolor=_BACKGROUND)
    FigureCanvasAgg(figure)
    axes = figure.add_axes((0.02, 0.02, 0.96, 0.96))
    axes.set_facecolor(_BACKGROUND)
    # Edges in the faces' own colours close the hairline gaps antialiasing leaves.
    axes.add_collection(
        PolyCollection(flat, facecolors=colours, edgecolors=colours, linewidths=0.4)
    )
    low, high = flat.reshape(-1, 2).min(axis=0), flat.reshape(-1, 2).max(axis=0)
    centre, half = (low + high) / 2, max(high - low) / 2 * 1.04
    axes.set_xlim(centre[0] - half, centre[0] + half)
    axes.set_ylim(centre[1] - half, centre[1] + half)
    axes.set_aspect("equal")
    axes.axis("off")
    out = io.BytesIO()
    figure.savefig(out, format="png", facecolor=_BACKGROUND)
    return out.getvalue()
