"""A grid computed on a Dask cluster and written straight to Zarr: each
chunk is sampled by the batch library on whichever worker runs it, with the
bits the local grid would have. With --scheduler it runs on an existing
cluster (every worker needs zembra installed); otherwise it starts a local
cluster of worker processes on the loopback interface.

    python3 examples/python/dask_grid_zarr.py robot --points 512 --chunk 128 -o robot.zarr
"""

import argparse
import time

import dask.array as da
import zarr
from distributed import Client, LocalCluster

import zembra
import zembra.dask


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("shape", nargs="?", default="robot")
    parser.add_argument("-p", "--parameters", type=float, nargs="*", default=[])
    parser.add_argument("--points", type=int, default=256, help="grid points along each axis")
    parser.add_argument("--chunk", type=int, default=64, help="chunk side in points")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--scheduler", help="address of a running scheduler instead")
    parser.add_argument("-o", "--output", default="field.zarr")
    options = parser.parse_args()

    if options.scheduler:
        client = Client(options.scheduler)
    else:
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    with client:
        field = zembra.Field(options.shape, *options.parameters)
        grid = zembra.dask.grid(field, options.points, chunks=options.chunk)
        start = time.perf_counter()
        grid.to_zarr(options.output, overwrite=True)
        seconds = time.perf_counter() - start
        stored = da.from_zarr(options.output)
        inside = float((stored < 0).mean().compute())
        print(f"{options.output}: {grid.shape} float64 in {grid.npartitions} chunks, "
              f"{seconds:.2f} s; inside share {inside:.4f}")
        # Any part reads back alone, without the rest of the volume.
        middle = zarr.open(options.output, mode="r")[:, :, options.points // 2]
        print(f"middle plane: {middle.shape}, min {middle.min():.4f}")


if __name__ == "__main__":
    main()
