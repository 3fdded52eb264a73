"""A morph swept from one model to the other, each step meshed to a file:
Oct to Robot (cr) by default, t from 0 to 1.

    python3 examples/python/morph_sweep.py cr --steps 5 --resolution 128 -o sweep/
"""

import argparse
from pathlib import Path

import numpy as np

import zembra


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("shape", nargs="?", default="cr", help="a two-model morph: cl, cn, cr, nl, nr, rl")
    parser.add_argument("--steps", type=int, default=5)
    parser.add_argument("--resolution", type=int, default=128)
    parser.add_argument("--format", choices=["stl", "ply", "obj"], default="stl")
    parser.add_argument("-o", "--output", default="sweep", help="the folder for the meshes")
    options = parser.parse_args()

    info = zembra.shape(options.shape)
    if info.parameters != ("t",):
        parser.error(f"{info.short_name} is not a two-model morph")
    folder = Path(options.output)
    folder.mkdir(parents=True, exist_ok=True)
    # One box for the whole sweep, so that every step is meshed on the same grid.
    boxes = np.array([info.default_box(t) for t in np.linspace(0, 1, options.steps)])
    box = (boxes[:, 0].min(axis=0), boxes[:, 1].max(axis=0))
    for t in np.linspace(0, 1, options.steps):
        mesh = zembra.Field(info, t).mesh(options.resolution, box=box, progress=True)
        path = folder / f"{info.short_name}-t{t:.3f}.{options.format}"
        mesh.save(path)
        stats = mesh.stats
        print(f"{path}: {stats.triangles} triangles, {stats.evaluations} field evaluations "
              f"({100 * stats.dense_share:.1f} % of a dense grid), {stats.seconds:.2f} s")


if __name__ == "__main__":
    main()
