"""A slice of a zembra field plotted with matplotlib: the values on a plane
as a diverging colour map with the zero contour (the surface's cut), beside
the picture `zembra slice` draws of the same plane.

    python3 examples/python/slice_plot.py robot --axis z --at 0 -o robot-slice.png
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt
import numpy as np

import zembra


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("shape", help="shape by export or short name (robot, cr, ...)")
    parser.add_argument("-p", "--parameters", type=float, nargs="*", default=[])
    parser.add_argument("--axis", choices="xyz", default="z", help="the plane's normal")
    parser.add_argument("--at", type=float, default=0.0, help="the plane's coordinate")
    parser.add_argument("--size", type=int, default=400, help="samples along the longer side")
    parser.add_argument("-o", "--output", default="slice-plot.png")
    options = parser.parse_args()

    field = zembra.Field(options.shape, *options.parameters)
    box = np.asarray(field.default_box)
    normal = "xyz".index(options.axis)
    across, up = [a for a in range(3) if a != normal]
    sides = box[1] - box[0]
    counts = np.maximum(2, np.round(options.size * sides / sides[[across, up]].max())).astype(int)
    # The plane's points as broadcast axes: one column of `across`, one row of `up`.
    axes = [np.array(options.at)] * 3
    axes[across] = np.linspace(box[0][across], box[1][across], counts[across])[np.newaxis, :]
    axes[up] = np.linspace(box[0][up], box[1][up], counts[up])[:, np.newaxis]
    values = field.values(*axes)

    figure, (plot, picture) = plt.subplots(1, 2, figsize=(11, 5))
    extent = (box[0][across], box[1][across], box[0][up], box[1][up])
    limit = np.abs(values).max()
    shown = plot.imshow(values, origin="lower", extent=extent, cmap="RdBu", vmin=-limit, vmax=limit)
    plot.contour(values, levels=[0.0], colors="black", origin="lower", extent=extent)
    plot.set_xlabel("xyz"[across])
    plot.set_ylabel("xyz"[up])
    plot.set_title(f"{field!r} on {options.axis} = {options.at:g} (negative inside)")
    figure.colorbar(shown, ax=plot, shrink=0.8)
    picture.imshow(field.slice(options.axis, options.at, 400, 400, colorbar=True))
    picture.set_title("zembra slice")
    picture.axis("off")
    figure.tight_layout()
    figure.savefig(options.output, dpi=100)
    print(f"{options.output}: {values.shape[1]}x{values.shape[0]} values, "
          f"{np.count_nonzero(values < 0)} inside")


if __name__ == "__main__":
    main()
