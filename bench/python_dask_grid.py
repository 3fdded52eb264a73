"""Speed of a Dask grid on local clusters of 1, 2, 4 and 8 worker processes
against the batch library's grid sampler on as many threads (run by hand;
not part of the tests).

The grid is --points^3 (512^3 by default: 134 million values, 1 GiB) of
FRobot in chunks of --chunk^3, reduced on the workers (grid.sum()), so that
only a number travels back; the sampler fills one 1 GiB array in the same
process. Each figure is the fastest of --repeat runs, each run on a
scheduler that has forgotten the last; a first small grid warms each
cluster up.

    python3 bench/python_dask_grid.py [--points 512] [--chunk 128]
"""

import argparse
import ctypes
import logging
import os
import time
from pathlib import Path

import numpy as np
from distributed import Client, LocalCluster

import zembra
import zembra.dask


def fastest(call, repeat, settle=lambda: None):
    best = float("inf")
    for _ in range(repeat):
        settle()
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def forget_everything(client):
    """Waits until the scheduler has released every key of the last run, so
    that the next run computes its chunks again rather than reusing them."""
    while client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)):
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shape", default="robot")
    parser.add_argument("--points", type=int, default=512)
    parser.add_argument("--chunk", type=int, default=128)
    parser.add_argument("--workers", type=int, nargs="*", default=[1, 2, 4, 8])
    parser.add_argument("--repeat", type=int, default=3)
    options = parser.parse_args()
    field = zembra.Field(options.shape)
    n = options.points
    library = ctypes.CDLL(str(Path(zembra._core.__file__).parent / "libzembra_batch.so.1"))
    library.zembra_batch_export_id.argtypes = [ctypes.c_char_p]
    export = library.zembra_batch_export_id(field.name.encode())
    box = np.asarray(field.default_box)
    low, high = (ctypes.c_double * 3)(*box[0]), (ctypes.c_double * 3)(*box[1])
    out = np.empty(n**3)

    def batch_grid(threads):
        assert library.zembra_batch_sample_grid(
            export, None, ctypes.c_size_t(0), low, high, ctypes.c_size_t(n), ctypes.c_size_t(n),
            ctypes.c_size_t(n), threads, out.ctypes.data_as(ctypes.POINTER(ctypes.c_double))) == 0

    lazy = zembra.dask.grid(field, n, chunks=options.chunk)
    print(f"{field!r}, {n}^3 points in {lazy.npartitions} chunks of {options.chunk}^3, "
          f"{os.cpu_count()} cores, {zembra.isa()}, fastest of {options.repeat}")
    print()
    print("| workers | Dask grid | speed-up | per worker | batch grid, same threads | Dask ÷ batch |")
    print("|---|---|---|---|---|---|")
    first = None
    for workers in options.workers:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None,
                          silence_logs=logging.CRITICAL) as cluster, Client(cluster) as client:
            client.wait_for_workers(workers)
            zembra.dask.grid(field, 64, chunks=32).sum().compute()  # imports zembra on every worker
            dask_seconds = fastest(lambda: lazy.sum().compute(), options.repeat,
                                   lambda: forget_everything(client))
        batch_seconds = fastest(lambda: batch_grid(workers), options.repeat)
        first = first or dask_seconds
        speed_up = first / dask_seconds
        print(f"| {workers} | {dask_seconds:.2f} s | {speed_up:.2f} | {speed_up / workers:.2f} "
              f"| {batch_seconds:.2f} s | {dask_seconds / batch_seconds:.3f} |")


if __name__ == "__main__":
    main()
