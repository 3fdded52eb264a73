# Types of the compiled module zembra._core (python/src). The package's
# public API wraps these; see zembra/__init__.py.
from typing import Any, Callable, Optional, Union

import numpy as np

__version__: str

class UsageError(ValueError):
    """Bad input, with the zembra command's one-line message."""

class OutsideBoxWarning(UserWarning):
    """Inside points of the solid lie (or may lie) outside the box used."""

_Counts = Union[int, tuple[int, int, int]]
_Box = Any  # ((xmin, ymin, zmin), (xmax, ymax, zmax)), six numbers, or "figure", "fit", "solid"
_Progress = Optional[Callable[[float], Any]]
_Corners = tuple[tuple[float, float, float], tuple[float, float, float]]

def shapes() -> list[dict[str, Any]]: ...
def lookup(name: str) -> str: ...
def check_parameters(name: str, parameters: list[float]) -> None: ...
def default_box(name: str, parameters: list[float], box: Optional[str] = ...) -> _Corners: ...
def check_box(box: _Box) -> _Corners: ...
def values(
    name: str,
    parameters: list[float],
    points_or_x: Any,
    y: Any = None,
    z: Any = None,
    threads: int = 0,
) -> np.ndarray: ...
def gradients(
    name: str,
    parameters: list[float],
    points_or_x: Any,
    y: Any = None,
    z: Any = None,
    threads: int = 0,
) -> np.ndarray: ...
def enclose(name: str, parameters: list[float], box: _Box) -> tuple[float, float]: ...
def grid(
    name: str,
    parameters: list[float],
    shape: _Counts,
    box: Optional[_Box] = None,
    start: Optional[_Counts] = None,
    block: Optional[_Counts] = None,
    threads: int = 0,
    progress: _Progress = None,
) -> np.ndarray: ...
def grid_coordinates(shape: _Counts, box: _Box) -> tuple[np.ndarray, np.ndarray, np.ndarray]: ...
def isa() -> str: ...
def mesh(
    name: str,
    parameters: list[float],
    box: Optional[_Box] = None,
    resolution: int = 256,
    threads: int = 0,
    prune_block: int = 0,
    tolerance: Optional[float] = None,
    uniform: bool = False,
    depth: int = 0,
    quick: bool = False,
    normals: bool = True,
    up: str = "y",
    scale: Optional[float] = None,
    height: Optional[float] = None,
    progress: _Progress = None,
) -> tuple[np.ndarray, np.ndarray, Optional[np.ndarray], dict[str, Any]]: ...
def mesh_stats_fields() -> list[tuple[str, str]]: ...
def encode_mesh(vertices: Any, triangles: Any, format: str, normals: Any = None) -> bytes: ...
def save_mesh(
    vertices: Any, triangles: Any, path: str, normals: Any = None, progress: _Progress = None
) -> None: ...
def render(
    name: str,
    parameters: list[float],
    box: Optional[_Box] = None,
    width: int = 800,
    height: int = 800,
    view: str = "",
    projection: str = "orthographic",
    background: str = "#f2f1ec",
    frame: Optional[_Box] = None,
    threads: int = 0,
    progress: _Progress = None,
) -> tuple[np.ndarray, Any]: ...
def slice(
    name: str,
    parameters: list[float],
    box: Optional[_Box] = None,
    axis: str = "z",
    at: float = 0.0,
    width: int = 800,
    height: int = 800,
    colorbar: bool = False,
    axes: bool = False,
    threads: int = 0,
    progress: _Progress = None,
) -> tuple[np.ndarray, tuple[float, float, float, float], tuple[str, str]]: ...
def animate(
    name: str,
    box: Optional[_Box] = None,
    frames: int = 48,
    width: int = 400,
    height: int = 400,
    view: str = "",
    projection: str = "orthographic",
    background: str = "#f2f1ec",
    frame: Optional[_Box] = None,
    at: list[list[float]] = ...,
    path: list[list[float]] = ...,
    threads: int = 0,
    progress: _Progress = None,
) -> tuple[np.ndarray, Any, list[list[float]]]: ...
def encode_png(image: Any) -> bytes: ...
def save_png(image: Any, path: str, progress: _Progress = None) -> None: ...
def encode_animation(frames: Any, fps: float, format: str) -> bytes: ...
def save_animation(frames: Any, path: str, fps: float, progress: _Progress = None) -> None: ...
def run_command_line(arguments: list[str]) -> int: ...
def distances(
    name: str,
    parameters: list[float],
    points: Any,
    box: Optional[_Box] = None,
    tolerance: Optional[float] = None,
    cap: Optional[float] = None,
    work_limit: Optional[int] = None,
    threads: int = 0,
    progress: _Progress = None,
) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
def level_set(
    name: str,
    parameters: list[float],
    path: str,
    box: Optional[_Box] = None,
    voxel: Optional[float] = None,
    resolution: Optional[int] = None,
    band: int = 3,
    tolerance: Optional[float] = None,
    threads: int = 0,
    progress: _Progress = None,
) -> tuple[str, float, tuple[int, int, int], int, int, int]: ...
