"""Progress of long work (grids, meshes, pictures): what a ``progress``
argument may be, turned into the callback the core calls with the fraction
done, on the calling thread.

- None or False: no progress shown.
- True: a tqdm bar on stderr when tqdm is installed (Debian's python3-tqdm),
  else a percentage rewritten in place on stderr.
- a callable: called with the fraction done, in [0, 1], rising, and last with
  1.0. An exception it raises stops the work and propagates.
"""

from __future__ import annotations

import contextlib
import sys
from typing import Any, Callable, Iterator, Optional

ProgressCallback = Callable[[float], Any]


@contextlib.contextmanager
def progress_callback(progress: Any, description: str) -> Iterator[Optional[ProgressCallback]]:
    """The callback for `progress` (see the module), closed when the block ends."""
    if progress is None or progress is False:
        yield None
    elif progress is True:
        with _bar(description) as bar:
            yield bar
    elif callable(progress):
        yield progress
    else:
        raise TypeError(
            f"progress must be None, True or a callable, got {type(progress).__name__}"
        )


@contextlib.contextmanager
def _bar(description: str) -> Iterator[ProgressCallback]:
    try:
        from tqdm import tqdm
    except ImportError:
        tqdm = None
    if tqdm is None:
        shown = [-1]

        def show(fraction: float) -> None:
            percent = int(fraction * 100)
            if percent != shown[0]:
                shown[0] = percent
                sys.stderr.write(f"\r{description}: {percent:3d}%")
                sys.stderr.flush()

        try:
            yield show
        finally:
            if shown[0] >= 0:
                sys.stderr.write("\n")
        return
    bar = tqdm(total=100, desc=description, unit="%", leave=False)

    def update(fraction: float) -> None:
        bar.update(min(100, int(fraction * 100)) - bar.n)

    try:
        yield update
    finally:
        bar.close()
