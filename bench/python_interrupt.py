"""How soon Ctrl-C stops each long call of the Python package (run by hand;
not part of the tests).

Each call runs in this process while another process sends SIGINT to it at
several delays after the call starts; the figure is the time from the
signal to the KeyboardInterrupt reaching the caller. A call that ends
before a delay is reported as finished at that delay (its length is
printed). For the saves an old file stands at the target: an interrupt
that replaces it, or leaves another file beside it, is marked.

    python3 bench/python_interrupt.py [--only save_obj animate ...] [--delays 0.2 1 2 3.5]
    python3 bench/python_interrupt.py --small   # sizes for a machine with a few GB free
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import zembra


def big_mesh(vertices):
    """A mesh of `vertices` vertices and twice as many triangles, made up."""
    rng = np.random.default_rng(7)
    points = rng.random((vertices, 3)) * 2 - 1
    triangles = rng.integers(0, vertices, size=(2 * vertices, 3), dtype=np.uint32)
    return zembra.Mesh(points, triangles)


def cases(small):
    scale = 4 if small else 1
    mesh = big_mesh(10_000_000 // scale)  # OBJ: about 1.1 GB (a quarter with --small)
    frames = np.random.default_rng(3).integers(0, 256, (96, 800, 800, 4), dtype=np.uint8)
    frames[..., 3] = 255
    picture = np.random.default_rng(5).integers(0, 256, (8000, 8000, 4), dtype=np.uint8)
    side = 10_000 if small else 20_000
    return {
        "save_obj": ("obj", lambda path: mesh.save(path)),
        "save_ply": ("ply", lambda path: mesh.save(path)),
        "save_stl": ("stl", lambda path: mesh.save(path)),
        "save_png": ("png", lambda path: zembra.save_png(picture, path)),
        "save_gif": ("gif", lambda path: zembra.save_animation(frames, path)),
        "save_apng": ("png", lambda path: zembra.save_animation(frames, path)),
        "animate": (None, lambda _: zembra.animate("meta4", frames=200, width=800, height=800)),
        "slice": (None, lambda _: zembra.Field("robot").slice("z", 0, side, side)),
        "render": (None, lambda _: zembra.Field("oct").render(4000, 4000)),
        "mesh": (None, lambda _: zembra.Field("oct").mesh(1024, threads=1)),
        "grid": (None, lambda _: zembra.Field("meta4", 0.5, 0.5).grid(800)),
        "values": (None, lambda _: zembra.Field("meta4", 0.5, 0.5).values(np.zeros((50_000_000, 3)))),
    }


# The signal comes from a process of its own, as Ctrl-C from a terminal
# does: a thread of this one would need the GIL to send it, and so could
# send it late while a call holds the GIL. It prints when it sent it (the
# monotonic clock is the system's).
KILLER = "import os, signal, sys, time; time.sleep(float(sys.argv[1])); " \
    "os.kill(int(sys.argv[2]), signal.SIGINT); print(time.monotonic(), flush=True)"


def interrupt_after(delay):
    return subprocess.Popen([sys.executable, "-c", KILLER, str(delay), str(os.getpid())],
                            stdout=subprocess.PIPE, text=True)


def one_run(call, extension, delay, folder):
    """(latency in seconds, or None when the call finished first; what went
    wrong; the call's length)."""
    path = None
    if extension:
        path = folder / f"target.{extension}"
        path.write_bytes(b"the old file")
    started = time.monotonic()
    returned = None
    killer = interrupt_after(delay)
    faults = ""
    try:
        try:
            call(str(path))
        finally:
            returned = time.monotonic()
        # Finished first: stop the killer, unless it has sent its signal.
        killer.terminate()
        sent = killer.communicate()[0].strip()
        if not sent:
            return None, "", returned - started
        time.sleep(1)  # its KeyboardInterrupt comes now
        return None, " (the interrupt was lost)", returned - started
    except KeyboardInterrupt:
        caught = time.monotonic()
        if returned is None or caught - returned > 1e-3:
            faults += " (raised after the call returned)"
    sent = float(killer.communicate()[0])
    if path is not None:
        if path.read_bytes() != b"the old file":
            faults += " (old file replaced)"
        if sorted(folder.iterdir()) != [path]:
            faults += " (a file left beside it)"
    return caught - sent, faults, caught - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--delays", nargs="*", type=float, default=[0.2, 0.7, 1.5, 2.5, 3.5, 5])
    parser.add_argument("--small", action="store_true")
    options = parser.parse_args()
    signal.signal(signal.SIGINT, signal.default_int_handler)
    print(f"zembra {zembra.__version__}, {os.cpu_count()} cores; "
          f"SIGINT at {', '.join(f'{d:g}' for d in options.delays)} s")
    print()
    print("| call | latencies (s) | worst | median |")
    print("|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        for name, (extension, call) in cases(options.small).items():
            if options.only and name not in options.only:
                continue
            latencies, cells = [], []
            for delay in options.delays:
                try:
                    latency, faults, length = one_run(call, extension, delay, folder)
                except KeyboardInterrupt:  # sent as the call returned, raised past it
                    latency, faults, length = None, " (raised after the call returned)", 0
                    time.sleep(1)
                for entry in folder.iterdir():
                    entry.unlink()
                if latency is None:
                    cells.append(f"done in {length:.1f}{faults}")
                    break
                latencies.append(latency)
                cells.append(f"{latency:.3f}{faults}")
                time.sleep(0.2)  # a signal arriving late must not leak into the next run
            worst = f"{max(latencies):.3f}" if latencies else "-"
            median = f"{statistics.median(latencies):.3f}" if latencies else "-"
            print(f"| {name} | {' '.join(cells)} | {worst} | {median} |", flush=True)


if __name__ == "__main__":
    main()
