"""Speed of values from Python against the batch library's C calls on the
same points (run by hand; not part of the tests).

For each export: 10^6 random points over its default box, evaluated by
zembra's Field.values on one thread, as an (N, 3) array and as x, y, z
arrays, against zembra_batch_evaluate_points and zembra_batch_evaluate
called on the same arrays through ctypes (the batch library the package
ships). Then threads: Field.values with 1, 2, 4, 8 and every core against
the C grid sampler, the batch library's threaded call, on the same count
of points (a 100^3 grid). Each figure is the fastest of --repeat runs.

    python3 bench/python_values.py [--repeat 5] [--exports FOct FRobot]
"""

import argparse
import ctypes
import os
import time
from pathlib import Path

import numpy as np

import zembra


def fastest(call, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def batch_library():
    library = ctypes.CDLL(str(Path(zembra._core.__file__).parent / "libzembra_batch.so.1"))
    library.zembra_batch_export_id.argtypes = [ctypes.c_char_p]
    return library


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--exports", nargs="*", default=[info.name for info in zembra.shapes()])
    options = parser.parse_args()
    library = batch_library()
    double_p = ctypes.POINTER(ctypes.c_double)
    n = options.points
    print(f"zembra {zembra.__version__}, {zembra.isa()}, {os.cpu_count()} cores, "
          f"{n} points, fastest of {options.repeat}")
    print()
    print("| export | C points | Python (N, 3) | ratio | C x, y, z | Python x, y, z | ratio |")
    print("|---|---|---|---|---|---|---|")
    for name in options.exports:
        info = zembra.shape(name)
        field = zembra.Field(info, *[0.5] * len(info.parameters))
        box = np.asarray(field.default_box)
        points = box[0] + np.random.default_rng(1).random((n, 3)) * (box[1] - box[0])
        x, y, z = (np.ascontiguousarray(points[:, a]) for a in range(3))
        out = np.empty(n)
        export = library.zembra_batch_export_id(info.name.encode())
        parameters = (ctypes.c_double * 2)(*(list(field.parameters) + [0.0, 0.0])[:2])
        count = len(field.parameters)

        def c_points():
            assert library.zembra_batch_evaluate_points(
                export, parameters, ctypes.c_size_t(count), ctypes.c_size_t(n),
                points.ctypes.data_as(double_p), out.ctypes.data_as(double_p)) == 0

        def c_axes():
            assert library.zembra_batch_evaluate(
                export, parameters, ctypes.c_size_t(count), ctypes.c_size_t(n),
                x.ctypes.data_as(double_p), y.ctypes.data_as(double_p),
                z.ctypes.data_as(double_p), out.ctypes.data_as(double_p)) == 0

        c_points()
        assert np.array_equal(out.view(np.uint64), field.values(points).view(np.uint64))
        times = [
            fastest(c_points, options.repeat),
            fastest(lambda: field.values(points, threads=1), options.repeat),
            fastest(c_axes, options.repeat),
            fastest(lambda: field.values(x, y, z, threads=1), options.repeat),
        ]
        ns = [1e9 * t / n for t in times]
        print(f"| {info.name} | {ns[0]:.1f} ns | {ns[1]:.1f} ns | {times[1] / times[0]:.3f} "
              f"| {ns[2]:.1f} ns | {ns[3]:.1f} ns | {times[3] / times[2]:.3f} |")

    print()
    field = zembra.Field("robot")
    box = np.asarray(field.default_box)
    side = round(n ** (1 / 3))
    points = box[0] + np.random.default_rng(2).random((side**3, 3)) * (box[1] - box[0])
    grid = np.empty(side**3)
    low, high = (ctypes.c_double * 3)(*box[0]), (ctypes.c_double * 3)(*box[1])
    export = library.zembra_batch_export_id(b"FRobot")
    cores = os.cpu_count()
    counts = sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))

    def c_grid(threads):
        assert library.zembra_batch_sample_grid(
            export, None, ctypes.c_size_t(0), low, high, ctypes.c_size_t(side), ctypes.c_size_t(side),
            ctypes.c_size_t(side), threads, grid.ctypes.data_as(double_p)) == 0

    print(f"Threads, FRobot, {side**3} points: Python values against the C grid sampler")
    print()
    print("| threads | C grid | speed-up | Python values | speed-up |")
    print("|---|---|---|---|---|")
    base_c = base_python = None
    for threads in counts:
        c = fastest(lambda: c_grid(threads), options.repeat)
        python = fastest(lambda: field.values(points, threads=threads), options.repeat)
        base_c, base_python = base_c or c, base_python or python
        print(f"| {threads} | {1e3 * c:.1f} ms | {base_c / c:.2f} | {1e3 * python:.1f} ms "
              f"| {base_python / python:.2f} |")


if __name__ == "__main__":
    main()
