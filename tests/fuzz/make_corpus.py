#!/usr/bin/python3
"""Writes the seed corpora in corpus/<harness>/: a few inputs per harness that
each spell out one scenario (a grid with 100000 threads, a morph's enclosure
over a small box, ...), so that a campaign starts from every kind of call.

The harnesses read their input with libFuzzer's FuzzedDataProvider:
integers from the end of the data, the most significant byte first, strings
from the front. Input below writes values so that they read back in the
order the harness consumes them; the scenarios follow the harnesses' code.
Any bytes are a valid input, so a seed that drifts from a changed harness
still runs; rerun this script after changing what a harness reads.

Inputs that a campaign (scripts/fuzz-campaign.sh) found are kept beside the
seeds as they were found, named found-<what they did>; this script leaves
them in place.

    /usr/bin/python3 tests/fuzz/make_corpus.py
"""
import math
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


class Input:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the harness consumes them

    def integer(self, lo, hi, value):
        """ConsumeIntegralInRange(lo, hi) that returns value."""
        span, offset = hi - lo, value - lo
        assert 0 <= offset <= span
        count = 0
        while count < 8 and span >> (8 * count) > 0:
            count += 1
        self.back += offset.to_bytes(count, "big") if count else b""
        return self

    def boolean(self, value):
        return self.integer(0, 255, 1 if value else 0)

    def string(self, text):
        """ConsumeRandomLengthString: backslashes doubled, a lone one ends it."""
        self.front += text.encode().replace(b"\\", b"\\\\") + b"\\ "
        return self

    def double(self, value):
        """fuzz_input.h's ConsumeDouble: the models' region in steps of 2^-10, else raw bits."""
        scaled = value * 1024.0
        negative_zero = value == 0.0 and math.copysign(1.0, value) < 0
        if (math.isfinite(value) and scaled == int(scaled) and -32768 <= scaled <= 32767 and
                not negative_zero):
            return self.integer(0, 3, 2).integer(-32768, 32767, int(scaled))
        bits = struct.unpack("<Q", struct.pack("<d", value))[0]
        return self.integer(0, 3, 0).integer(0, 2**64 - 1, bits)

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


# --- batch_api_fuzzer ---------------------------------------------------------

OP_EXPORT_ID, OP_EVALUATE, OP_POINTS, OP_GRID, OP_COORDINATE, OP_ISA = range(6)
SIZE_MAX = 2**64 - 1


def array(seed, values, shift=0):
    seed.integer(0, 15, 1).integer(0, 7, shift)
    for value in values:
        seed.double(value)


def empty_array(seed, shift=0):  # an output array: present, not filled
    seed.integer(0, 15, 1).integer(0, 7, shift)


def null_array(seed):
    seed.integer(0, 15, 0)


def export(seed, export_id):
    if 1 <= export_id <= 11:
        seed.integer(0, 7, 1).integer(1, 11, export_id)
    else:
        seed.integer(0, 7, 0).boolean(False).integer(-2**31, 2**31 - 1, export_id)


def parameters(seed, values):
    seed.integer(0, 3, len(values))
    array(seed, values, shift=1)
    seed.integer(0, len(values), len(values))


def evaluate(seed, export_id, params, points, layout=0, shift=0):
    seed.integer(0, 6, OP_EVALUATE)
    export(seed, export_id)
    parameters(seed, params)
    seed.boolean(False).integer(0, 600, len(points))
    seed.integer(0, 3, layout)
    array(seed, [p[0] for p in points], shift)
    if layout not in (1, 2):
        array(seed, [p[1] for p in points], shift + 1)
    if layout != 2:
        array(seed, [p[2] for p in points], shift + 2)
    empty_array(seed, shift + 3)


def evaluate_points(seed, export_id, params, points):
    seed.integer(0, 6, OP_POINTS)
    export(seed, export_id)
    parameters(seed, params)
    seed.boolean(True).integer(0, 20, len(points))
    array(seed, [c for p in points for c in p], shift=5)
    empty_array(seed)


THREADS = [0, 1, 2, 3, 7, 64, 100000, 2**31 - 1, -1, -2**31]
SIZES = [0, 1, 2, 1 << 21, 1 << 32, SIZE_MAX // 8, SIZE_MAX // 8 + 1, SIZE_MAX]


def grid(seed, export_id, params, low, high, dims, threads, thin=False, huge=False):
    seed.integer(0, 6, OP_GRID)
    export(seed, export_id)
    parameters(seed, params)
    array(seed, low)
    array(seed, high)
    total = dims[0] * dims[1] * dims[2]
    if huge:
        seed.integer(0, 3, 0)
        for dim in dims:
            seed.boolean(True).integer(0, len(SIZES) - 1, SIZES.index(dim))
    else:
        seed.integer(0, 3, 1).boolean(thin)
        for dim, most in zip(dims, (1100, 1, 1) if thin else (11, 11, 11)):
            seed.integer(0, most, dim)
    seed.boolean(True).integer(0, len(THREADS) - 1, THREADS.index(threads))
    too_large = dims[0] * dims[1] > SIZE_MAX or total > SIZE_MAX // 8
    if not too_large and total <= 1100 * 11:
        empty_array(seed, shift=3)
    elif too_large or total == 0:
        empty_array(seed)


ISAS = [0, 1, 2, 3, 4, 5, -1, -2**31, 2**31 - 1]


def force_isa(seed, isa):
    seed.integer(0, 6, OP_ISA).boolean(True).integer(0, len(ISAS) - 1, ISAS.index(isa))


REGION = [(-0.5, 0.25, 0.125), (0.0, 0.0, 0.0), (0.75, -0.5, 0.5), (-1.0, 1.0, -1.0),
          (0.125, 0.5, -0.25), (0.25, -0.75, 0.0), (-0.25, 0.0, 0.75)]


def batch_seeds():
    seeds = {}
    s = Input()
    s.integer(0, 6, OP_EXPORT_ID).integer(0, 15, 1).boolean(False).string("FMeta4")
    s.integer(0, 6, OP_EXPORT_ID).integer(0, 15, 1).boolean(True).integer(0, 10, 8)
    s.boolean(True).integer(0, 4, 2)  # "FO", a prefix of FOct
    seeds["export-names"] = s
    s = Input()
    evaluate(s, 3, [0.5], REGION * 2, shift=1)
    evaluate(s, 9, [], REGION[:5], layout=2)
    seeds["evaluate-morph-and-shared-arrays"] = s
    s = Input()
    evaluate_points(s, 7, [0.25, 0.75], REGION)
    seeds["evaluate-points-meta4"] = s
    s = Input()
    grid(s, 9, [], [-1.0, -1.0, -1.0], [1.0, 1.0, 1.0], (9, 7, 5), 100000)
    seeds["grid-100000-threads"] = s
    s = Input()
    grid(s, 2, [0.5], [-1.0, 0.0, 0.0], [1.0, 0.0, 0.0], (1100, 1, 1), 2**31 - 1, thin=True)
    seeds["grid-int-max-threads-long-row"] = s
    s = Input()
    grid(s, 11, [], [0.0, 0.0, 0.0], [1.0, 1.0, 1.0], (SIZE_MAX, 2, 1), 0, huge=True)
    grid(s, 10, [], [0.0, 0.0, 0.0], [1.0, 1.0, 1.0], (1 << 32, 1 << 21, 0), 1, huge=True)
    seeds["grid-too-large-and-empty"] = s
    s = Input()
    force_isa(s, 2)
    evaluate(s, 11, [], REGION, shift=3)
    force_isa(s, 5)
    seeds["forced-sse2"] = s
    s = Input()
    s.integer(0, 6, OP_EVALUATE)
    export(s, 12)
    s.integer(0, 3, 0)
    null_array(s)
    s.integer(0, 4, 4)  # a null parameter array claiming SIZE_MAX
    s.boolean(True).integer(0, 20, 3)
    s.integer(0, 3, 0)
    null_array(s)  # x, y, z and the results
    null_array(s)
    null_array(s)
    null_array(s)
    s.integer(0, 6, OP_COORDINATE).double(-1.0).double(float("inf"))
    s.integer(0, 2**64 - 1, 3).boolean(False).integer(0, 3, 2)
    seeds["unknown-export-null-arrays-and-coordinate"] = s
    return seeds


# --- interval_enclosure_fuzzer -----------------------------------------------

def box_axis(seed, low, high=None, width=None):
    seed.double(low)
    if width is not None:  # a corner and a width: (fraction / 65536) * 2^exponent
        fraction, exponent = width
        seed.integer(0, 2, 1).integer(0, 65535, fraction).integer(-60, 4, exponent)
    elif high is None:
        seed.integer(0, 2, 2)
    else:
        seed.integer(0, 2, 0).double(high)


def points(seed, axes, kinds):
    """kinds: one (x, y, z) triple of point kinds per point: 0 lo, 1 hi, 4 the middle.
    An axis with a NaN corner reads nothing: its point is NaN."""
    seed.integer(1, 8, len(kinds))
    for triple in kinds:
        for axis, kind in zip(axes, triple):
            if any(math.isnan(end) for end in axis[:2] if end is not None):
                continue
            seed.integer(0, 5, kind)
            if kind == 4:
                seed.integer(0, 2**32 - 1, 2**31)


def enclosure(export_id, params, axes, kinds):
    seed = Input()
    seed.integer(1, 11, export_id)
    seed.double(params[0]).double(params[1])
    for axis in axes:
        box_axis(seed, *axis[:2], **(axis[2] if len(axis) > 2 else {}))
    points(seed, axes, kinds)
    return seed


CORNERS = [(0, 0, 0), (1, 1, 1), (4, 4, 4), (0, 1, 4), (1, 0, 0)]


def interval_seeds():
    inf, nan = float("inf"), float("nan")
    return {
        "oct-small-box": enclosure(9, (0, 0), [(-0.125, 0.125)] * 3, CORNERS),
        "meta4-cell": enclosure(7, (0.5, 0.25), [(0.25, None, {"width": (32768, -5)})] * 3,
                                CORNERS),
        "robot-point": enclosure(11, (0, 0), [(0.0, None)] * 3, [(0, 0, 0)]),
        "cr-nan-parameter": enclosure(3, (nan, 0), [(-1.0, 1.0)] * 3, CORNERS[:3]),
        "nihon-infinite-corner": enclosure(8, (0, 0), [(-inf, 0.5), (-1.0, 1.0), (0.0, inf)],
                                           CORNERS),
        "rob-let-huge-box": enclosure(10, (0, 0), [(-2.0**500, 2.0**501)] * 3, CORNERS),
        "nl-nan-corner": enclosure(4, (0.75, 0), [(nan, 1.0), (0.0, 0.0), (-0.5, 0.5)],
                                   CORNERS[:2]),
    }


# --- mesh_writers_fuzzer ------------------------------------------------------

def mesh(vertices, triangles, near=()):
    """vertices: (x, y, z) triples, or (k, (dx, dy, dz)) for one k ulps-nudged
    from vertex k (near); triangles: index triples."""
    seed = Input()
    seed.integer(0, 40, len(vertices))
    for i, vertex in enumerate(vertices):
        if i > 0:
            seed.boolean(isinstance(vertex[1], tuple))
        if i > 0 and isinstance(vertex[1], tuple):
            seed.integer(0, i - 1, vertex[0])
            for ulps in vertex[1]:
                seed.integer(-3, 3, ulps)
        else:
            for coordinate in vertex:
                seed.double(coordinate)
    if vertices:
        seed.integer(0, 60, len(triangles))
        for triangle in triangles:
            for index in triangle:
                seed.integer(0, len(vertices) - 1, index)
    return seed


def mesh_seeds():
    inf, nan = float("inf"), float("nan")
    tetrahedron = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)]
    faces = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]
    return {
        "empty": mesh([], []),
        "tetrahedron": mesh(tetrahedron, faces),
        "near-vertices-merge-in-floats": mesh(
            [(0.375, -0.1, 0.0), (0, (1, 0, 0)), (0, (0, -2, 3)), (1, (3, 3, 3))],
            [(0, 1, 2), (1, 3, 2)]),
        "degenerate-and-repeated": mesh(tetrahedron[:3], [(0, 0, 1), (2, 2, 2), (0, 1, 2)]),
        "beyond-float-range": mesh([(1e300, 0.0, 0.0), (-1e39, 1e-300, 0.0), (0.0, 0.0, 5e-324)],
                                   [(0, 1, 2)]),
        "infinite-and-nan": mesh([(inf, 0.0, 0.0), (nan, 1.0, 0.0), (-0.0, -inf, nan)],
                                 [(0, 1, 2), (1, 1, 2)]),
    }


# --- command_line_fuzzer -----------------------------------------------------

# The harness's lists of values for the options that set the amount of work.
CAPPED = {
    "--resolution": ["1", "2", "3", "5", "8", "12", "16", "0x10", "030", "+8", " 8", "8 ", "0",
                     "-1", "-2147483648", "2147483648", "1e3", "x", ""],
    "--size": ["1x1", "8x8", "16x12", "24x24", "3x17", "0010x8", "0x8", "8x0", "4294967304x8",
               "8x", "x", "32769x1", "-1x1", "1e1x1", ""],
    "--frames": ["1", "2", "3", "0", "-1", "2147483648", "x", ""],
    "--threads": ["1", "2", "3", "0", "-1", "100000", "2147483648", "x", ""],
}
BOXED = ("mesh", "render", "slice", "animate")


def command_line(*arguments, full_output=False, default_box=False, box=0):
    """zembra ARGUMENTS, each as a raw string; a capped option's value is one
    of its list's (the argument after it). Runs without --box get kBoxes[box]
    unless default_box."""
    seed = Input()
    seed.integer(0, 7, 0 if full_output else 1)
    seed.integer(0, 7, 0 if default_box else 1)
    tokens, capped_values = [], []
    items = list(arguments)
    while items:
        token = items.pop(0)
        if token in CAPPED:
            capped_values.append(CAPPED[token].index(items.pop(0)))
        tokens.append((token, capped_values[-1] if token in CAPPED else None))
    seed.integer(0, 24, len(tokens))
    for token, value in tokens:
        seed.integer(0, 7, 7).string(token)
        if value is not None:
            seed.integer(0, len(CAPPED[token]) - 1, value)
    names = [t for t, _ in tokens]
    if names and names[0] in BOXED and not default_box and "--box" not in names:
        seed.integer(0, 3, box)
    return seed


def command_line_seeds():
    tiny = ["0.374999", "-0.100001", "-1e-6", "0.375001", "-0.099999", "1e-6"]
    long_name = "n" * 251 + ".stl"
    return {
        "help": command_line("--help"),
        "mesh-help": command_line("mesh", "--help"),
        "unknown-command": command_line("bogus"),
        "eval-hex": command_line("eval", "robot", "0", "0", "0.45", "--hex"),
        "eval-library-full-output": command_line("eval", "cr", "0", "-4.1", "0", "-p", "0.5",
                                                 "--library", "lib.so", full_output=True),
        "mesh-oct-stl": command_line("mesh", "oct", "-o", "out.stl", "--resolution", "8"),
        "mesh-default-box": command_line("mesh", "oct", "-o", "out.stl", "--resolution", "8",
                                         default_box=True),
        "mesh-morph-ply-threads": command_line(
            "mesh", "cr", "-p", "0.5", "-o", "out.ply", "--box", "-1", "-1", "-1", "1", "1", "1",
            "--resolution", "12", "--threads", "2"),
        "mesh-meta4-obj-stdout": command_line("mesh", "meta4", "-p", "0.3", "0.6", "-o", "-",
                                              "--format", "obj"),
        "mesh-tiny-box-stl-warning": command_line("mesh", "robot", "--box", *tiny,
                                                  "--resolution", "16", "-o", "out.stl"),
        "mesh-overflowing-box": command_line("mesh", "oct", "--box", "-1e308", "-1", "-1",
                                             "1e308", "1", "1", "-o", "out.stl"),
        "mesh-over-its-library": command_line("mesh", "robot", "--library", "lib.so", "-o",
                                              "lib.so", "--format", "stl"),
        "mesh-nan-parameter": command_line("mesh", "cr", "-p", "nan", "-o", "out.stl"),
        "mesh-longest-name": command_line("mesh", "nihon", "-o", long_name, "--resolution", "5"),
        "render-perspective": command_line("render", "oct", "--size", "16x12", "--view", "30,45",
                                           "--projection", "perspective", "--background",
                                           "transparent", "-o", "out.png", box=2),
        "render-library-wrapping-size": command_line("render", "robot", "--library", "lib.so",
                                                     "--size", "4294967304x8", "-o", "out.png"),
        "slice-colorbar": command_line("slice", "nl", "-p", "0.5", "--axis", "x", "--at", "0.1",
                                       "--colorbar", "--size", "16x12", "-o", "out.png"),
        "slice-far-plane": command_line("slice", "oct", "--at", "1e308", "--size", "8x8", "-o",
                                        "out.png"),
        "animate-slow-gif": command_line("animate", "cr", "--frames", "3", "--fps", "0.001",
                                         "--size", "8x8", "-o", "out.gif"),
        "animate-png-stdout": command_line("animate", "meta4", "--format", "png", "-o", "-",
                                           "--size", "8x8", "--frames", "2", "--threads", "2"),
    }


def main():
    for harness, seeds in (("batch_api_fuzzer", batch_seeds()),
                           ("interval_enclosure_fuzzer", interval_seeds()),
                           ("mesh_writers_fuzzer", mesh_seeds()),
                           ("command_line_fuzzer", command_line_seeds())):
        folder = HERE / "corpus" / harness
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            if not old.name.startswith("found-"):
                old.unlink()
        for name, seed in seeds.items():
            (folder / name).write_bytes(seed.bytes())


if __name__ == "__main__":
    main()
