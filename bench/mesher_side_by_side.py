#!/usr/bin/python3
"""Two zembra commands' meshers side by side on the same machine.

Runs `zembra mesh` of each model at one resolution, on one thread and on
every core, with the new and the old command in turn (new, old, new, old,
...) so that a drift in the machine's speed touches both alike, and prints a
Markdown table of the medians: the whole process's wall time, the mesher's
own time (the summary line's seconds), new against old, and each command's
efficiency on every core (one-thread time over cores x all-core time).

    bench/mesher_side_by_side.py NEW_ZEMBRA OLD_ZEMBRA [--resolution 1024] [--runs 5]

Both commands mesh the same box: the old command's default box for the
model (from its `zembra list`), given to both with --box, so that a change of
default boxes does not pass for a change of speed.

Say how quiet the machine was: the last line gives the load average.
"""

import argparse
import os
import re
import statistics
import subprocess
import tempfile
import time

MODELS = ["robot", "oct", "rob_let", "nihon"]
SUMMARY_SECONDS = re.compile(r", ([0-9.]+) s(?:;| ->)")
TRIANGLES = re.compile(r"triangles ([0-9]+)")


def default_boxes(zembra):
    """Each shape's default box as `zembra list` prints it (six numbers)."""
    listing = subprocess.run([zembra, "list"], capture_output=True, text=True, check=True).stdout
    boxes = {}
    for line in listing.splitlines():
        words = line.split()
        if len(words) > 9 and words[1] in MODELS:
            boxes[words[1]] = words[3:9]
    return boxes


def run_once(zembra, model, box, resolution, threads, output, extra=()):
    """One mesh: (wall seconds, the mesher's seconds, triangles)."""
    command = [zembra, "mesh", model, "--box", *box, "--resolution", str(resolution),
               "--threads", str(threads), "-o", output, *extra]
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, check=True)
    wall = time.monotonic() - start
    summary = done.stdout + done.stderr
    return (wall, float(SUMMARY_SECONDS.search(summary).group(1)),
            int(TRIANGLES.search(summary).group(1)))


def medians(zembras, model, box, resolution, threads, runs, scratch, new_options=()):
    """Per command: the median wall and mesher seconds, and the triangles
    (`new_options` go to the first command only)."""
    samples = [[] for _ in zembras]
    for _ in range(runs):
        for n, zembra in enumerate(zembras):
            output = os.path.join(scratch, f"{n}.stl")
            extra = new_options if n == 0 else ()
            samples[n].append(run_once(zembra, model, box, resolution, threads, output, extra))
    return [(statistics.median(s[0] for s in runs_of),
             statistics.median(s[1] for s in runs_of), runs_of[0][2])
            for runs_of in samples]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("new")
    parser.add_argument("old")
    parser.add_argument("--resolution", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--new-option", action="append", default=[],
                        help="an option for the new command only (e.g. --new-option=--quick)")
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    boxes = default_boxes(args.old)
    print(f"| model | threads | new wall | old wall | new/old | new mesher | old mesher "
          f"| new/old | triangles new | old |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    one_thread = {}
    efficiency = {}
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as scratch:
        for threads in (1, cores):
            for model in MODELS:
                (nw, nm, nt), (ow, om, ot) = medians([args.new, args.old], model,
                                                     boxes[model], args.resolution, threads, args.runs, scratch,
                                                     args.new_option)
                print(f"| {model} | {threads} | {nw:.3f} s | {ow:.3f} s | {nw / ow:.2f} "
                      f"| {nm:.3f} s | {om:.3f} s | {nm / om:.2f} | {nt} | {ot} |")
                if threads == 1:
                    one_thread[model] = (nw, ow, nm, om)
                else:
                    n1w, o1w, n1m, o1m = one_thread[model]
                    efficiency[model] = (n1w / (cores * nw), o1w / (cores * ow),
                                         n1m / (cores * nm), o1m / (cores * om))
    print()
    print(f"Efficiency on {cores} cores (one-thread time / ({cores} x all-core time)):")
    print()
    print("| model | new, whole process | old | new, mesher | old |")
    print("|---|---|---|---|---|")
    for model in MODELS:
        nw, ow, nm, om = efficiency[model]
        print(f"| {model} | {nw:.2f} | {ow:.2f} | {nm:.2f} | {om:.2f} |")
    print()
    print("load average at the end: " + " ".join(f"{x:.2f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
