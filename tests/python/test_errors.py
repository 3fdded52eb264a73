"""Bad input raises ValueError (zembra.UsageError for the command's own
checks, with the command's message) or TypeError, never crashes, and leaves
no file behind."""

import math

import numpy as np
import pytest

import zembra

ROBOT = zembra.Field("robot")
NAN, INF = math.nan, math.inf

SUBNORMAL = (0, 0, 0, 1e-310, 1e-310, 1e-310)
SUBNORMAL_ARGS = ["--box", "0", "0", "0", "1e-310", "1e-310", "1e-310"]

# Python's call and the command line that must fail with the same message.
SHARED = {
    "unknown shape": (lambda p: zembra.Field("spam"), ["mesh", "spam", "-o", "{out}.stl"]),
    "extra parameter": (lambda p: zembra.Field("robot", 0.5),
                        ["mesh", "robot", "-p", "0.5", "-o", "{out}.stl"]),
    "NaN parameter": (lambda p: zembra.Field("cr", NAN), ["mesh", "cr", "-p", "nan", "-o", "{out}.stl"]),
    "infinite parameter": (lambda p: zembra.Field("meta4", 0.5, INF),
                           ["mesh", "meta4", "-p", "0.5", "inf", "-o", "{out}.stl"]),
    "zero box": (lambda p: ROBOT.mesh(box=((0, 0, 0), (1, 0, 1))),
                 ["mesh", "robot", "--box", "0", "0", "0", "1", "0", "1", "-o", "{out}.stl"]),
    "reversed box": (lambda p: ROBOT.render(box=(0, 0, 0.5, 1, 1, -0.5)),
                     ["render", "robot", "--box", "0", "0", "0.5", "1", "1", "-0.5", "-o", "{out}.png"]),
    "infinite box": (lambda p: ROBOT.slice(box=((0, 0, 0), (1, INF, 1))),
                     ["slice", "robot", "--box", "0", "0", "0", "1", "inf", "1", "-o", "{out}.png"]),
    "subnormal box": (lambda p: ROBOT.mesh(16, box=SUBNORMAL),
                      ["mesh", "robot", "--resolution", "16", *SUBNORMAL_ARGS, "-o", "{out}.obj"]),
    "subnormal box rendered": (lambda p: ROBOT.render(8, 8, box=SUBNORMAL),
                               ["render", "robot", "--size", "8x8", *SUBNORMAL_ARGS, "-o", "{out}.png"]),
    "subnormal box sliced": (lambda p: ROBOT.slice(width=8, height=8, box=SUBNORMAL),
                             ["slice", "robot", "--size", "8x8", *SUBNORMAL_ARGS, "-o", "{out}.png"]),
    "cells below the smallest": (lambda p: ROBOT.mesh(16, box=(0, 0, 0, 1e-137, 1e-137, 1e-137)),
                                 ["mesh", "robot", "--resolution", "16", "--box", "0", "0", "0",
                                  "1e-137", "1e-137", "1e-137", "-o", "{out}.stl"]),
    "zero tolerance": (lambda p: ROBOT.mesh(16, tolerance=0),
                       ["mesh", "robot", "--resolution", "16", "--tolerance", "0", "-o", "{out}.stl"]),
    "subnormal tolerance": (lambda p: ROBOT.mesh(16, tolerance=1e-320),
                            ["mesh", "robot", "--resolution", "16", "--tolerance", "1e-320", "-o",
                             "{out}.stl"]),
    "NaN tolerance": (lambda p: ROBOT.mesh(16, tolerance=NAN),
                      ["mesh", "robot", "--resolution", "16", "--tolerance", "nan", "-o", "{out}.stl"]),
    "coarse resolution": (lambda p: ROBOT.mesh(1), ["mesh", "robot", "--resolution", "1", "-o", "{out}.stl"]),
    "resolution beyond memory": (lambda p: ROBOT.mesh(200_000),
                                 ["mesh", "robot", "--resolution", "200000", "-o", "{out}.stl"]),
    "picture beyond memory": (lambda p: ROBOT.render(32768, 32768),
                              ["render", "robot", "--size", "32768x32768", "-o", "{out}.png"]),
    "unknown view": (lambda p: ROBOT.render(view="sideways"),
                     ["render", "robot", "--view", "sideways", "-o", "{out}.png"]),
    "steep view": (lambda p: ROBOT.render(view=(10, 95)),
                   ["render", "robot", "--view", "10.0,95.0", "-o", "{out}.png"]),
    "unknown background": (lambda p: ROBOT.render(background="pink"),
                           ["render", "robot", "--background", "pink", "-o", "{out}.png"]),
    "unknown projection": (lambda p: ROBOT.render(projection="fisheye"),
                           ["render", "robot", "--projection", "fisheye", "-o", "{out}.png"]),
    "unknown axis": (lambda p: ROBOT.slice(axis="w"), ["slice", "robot", "--axis", "w", "-o", "{out}.png"]),
    "plain model animated": (lambda p: zembra.animate("oct"), ["animate", "oct", "-o", "{out}.gif"]),
    "unknown mesh format": (lambda p: ROBOT.mesh(8).save(p + ".vrml"),
                            ["mesh", "robot", "--resolution", "8", "-o", "{out}.vrml"]),
    "missing folder": (lambda p: ROBOT.mesh(8).save(p + "/missing/robot.stl"),
                       ["mesh", "robot", "--resolution", "8", "-o", "{out}/missing/robot.stl"]),
}


@pytest.mark.parametrize("call, command_line", SHARED.values(), ids=SHARED.keys())
def test_bad_input_raises_the_commands_message(call, command_line, run_command, tmp_path):
    out = str(tmp_path / "out")
    failed = run_command(*[a.format(out=out) for a in command_line])
    assert failed.returncode == 2
    message = failed.stderr.strip().removeprefix("zembra: error: ")
    with pytest.raises(zembra.UsageError) as raised:
        call(out)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value) == message
    assert list(tmp_path.iterdir()) == []  # neither left a file, nor a temporary one


# Where the toolkit asks for a setting, each front end says how to give it
# in its own terms after the same message: the call, the command line, and
# the words of each.
WORDED = {
    "missing parameter": (lambda: zembra.Field("cr"), ["mesh", "cr", "-o", "{out}.stl"],
                          " after the shape, by position or by name", " with -p"),
    "missing parameters": (lambda: zembra.Field("meta4", 0.5), ["mesh", "meta4", "-p", "0.5", "-o",
                                                               "{out}.stl"],
                           " after the shape, by position or by name", " with -p"),
    "unbounded solid": (lambda: zembra.Field("cr", 3).mesh(8),
                        ["mesh", "cr", "-p", "3", "--resolution", "8", "-o", "{out}.stl"],
                        " with box=", " with --box"),
}


@pytest.mark.parametrize("call, command_line, python_words, command_words", WORDED.values(),
                         ids=WORDED.keys())
def test_each_front_end_says_how_to_give_a_setting(call, command_line, python_words,
                                                   command_words, run_command, tmp_path):
    out = str(tmp_path / "out")
    failed = run_command(*[a.format(out=out) for a in command_line])
    assert failed.returncode == 2
    said = failed.stderr.strip().removeprefix("zembra: error: ")
    assert said.endswith(command_words)
    with pytest.raises(zembra.UsageError) as raised:
        call()
    message = str(raised.value)
    assert message.endswith(python_words)
    assert message.removesuffix(python_words) == said.removesuffix(command_words)
    assert "-p" not in message and "--" not in message


def test_a_huge_azimuth_looks_as_its_place_in_the_turn():
    huge = ROBOT.render(24, 24, view=(1e308, 10))
    turned = ROBOT.render(24, 24, view=(math.fmod(1e308, 360), 10))
    assert np.array_equal(huge, turned)
    assert len(np.unique(huge.reshape(-1, 4), axis=0)) > 2  # the robot, not the background alone


POINTS = np.zeros((4, 3))
HUGE_AXES = (np.zeros((10**5, 1, 1)), np.zeros((1, 10**5, 1)), np.zeros((1, 1, 10**5)))

# Python's own checks: the call, the exception, a part of its message.
PYTHON = {
    "points None": (lambda: ROBOT.values(None), TypeError, "points is None"),
    "axis None": (lambda: ROBOT.values(None, 0, 0), TypeError, "x is None"),
    "points of the wrong shape": (lambda: ROBOT.values(np.zeros((4, 2))), ValueError,
                                  r"points must be a \(3,\) point or an \(\.\.\., 3\) array, got shape \(4, 2\)"),
    "points of one dimension": (lambda: ROBOT.values(np.zeros(4)), ValueError, r"got shape \(4,\)"),
    "points of a last axis of 2": (lambda: ROBOT.values(np.zeros((2, 2, 2))), ValueError,
                                   r"a \(3,\) point or an \(\.\.\., 3\) array, got shape \(2, 2, 2\)"),
    "complex points": (lambda: ROBOT.values(np.zeros((2, 3), complex)), TypeError, "dtype complex128"),
    "text points": (lambda: ROBOT.values("abc"), TypeError, "dtype <U3"),
    "object points": (lambda: ROBOT.values([[None, 1, 2]]), TypeError, "dtype object"),
    "bool points": (lambda: ROBOT.values(np.ones((2, 3), bool)), TypeError, "dtype bool"),
    "ragged points": (lambda: ROBOT.values([[1, 2, 3], [1, 2]]), TypeError, "cannot be read as an array"),
    "z missing": (lambda: ROBOT.values(POINTS[:, 0], POINTS[:, 1]), TypeError, "x, y and z arrays"),
    "axes that do not broadcast": (lambda: ROBOT.values(np.zeros(3), np.zeros(4), 0), ValueError,
                                   r"do not broadcast together: shapes \(3,\), \(4,\) and \(\)"),
    "axes broadcast beyond memory": (lambda: ROBOT.values(*HUGE_AXES), zembra.UsageError,
                                     "values at 1000000000000000 points would need"),
    "negative threads": (lambda: ROBOT.values(POINTS, threads=-1), ValueError, "threads must be 0"),
    "fractional threads": (lambda: ROBOT.values(POINTS, threads=1.5), TypeError,
                           "threads must be an integer, got float"),
    "shape named by a number": (lambda: zembra.Field(5), TypeError, "named by a str"),
    "parameter as text": (lambda: zembra.Field("cr", "0.5"), TypeError,
                          "parameter t of FMeta2CR is a str, not a number"),
    # A wrong parameter, by name or by count, is one class: the toolkit's UsageError.
    "parameter None": (lambda: zembra.Field("cr", t=None), zembra.UsageError,
                       "parameter t of FMeta2CR is missing"),
    "unknown parameter name": (lambda: zembra.Field("cr", q=1), zembra.UsageError,
                               "FMeta2CR has no parameter 'q'"),
    "a two-model morph's name on meta4": (lambda: zembra.Field("meta4", t=0.5), zembra.UsageError,
                                          r"FMeta4 has no parameter 't' \(its parameters: s, u\)"),
    "parameter given twice": (lambda: zembra.Field("cr", 0.5, t=0.5), zembra.UsageError, "given twice"),
    "grid count not an integer": (lambda: ROBOT.grid(1.5), TypeError, "shape must hold integers"),
    "grid of two counts": (lambda: ROBOT.grid((2, 2)), ValueError, "one integer or three"),
    "negative grid count": (lambda: ROBOT.grid((2, -2, 2)), ValueError, "must not be negative"),
    "grid beyond memory": (lambda: ROBOT.grid(100_000), zembra.UsageError,
                           "a grid of 100000x100000x100000 points would need"),
    "grid beyond addressing": (lambda: ROBOT.grid(2**40), zembra.UsageError, "too large to address"),
    "grid count past 64 bits": (lambda: ROBOT.grid(2**70), ValueError, "shape is too large"),
    "box of the wrong shape": (lambda: ROBOT.enclose(((0, 0, 0), (1, 1))), TypeError,
                               "cannot be read as an array"),
    "box of five numbers": (lambda: ROBOT.enclose((0, 0, 0, 1, 1)), ValueError, "six numbers"),
    "box None": (lambda: ROBOT.enclose(None), TypeError, "box is None"),
    "box with NaN": (lambda: ROBOT.grid(4, ((0, NAN, 0), (1, 1, 1))), zembra.UsageError,
                     "box is not finite along y"),
    "resolution as text": (lambda: ROBOT.mesh("64"), TypeError, "resolution must be an integer"),
    "odd pruning block": (lambda: ROBOT.mesh(16, prune_block=3), zembra.UsageError,
                          "pruning block must be 1, 2, 4, 8 or 16"),
    "negative tolerance": (lambda: ROBOT.mesh(16, tolerance=-0.01), zembra.UsageError,
                           "tolerance -0.01 is not a distance"),
    "tolerance of a uniform mesh": (lambda: ROBOT.mesh(16, tolerance=0.01, uniform=True),
                                    zembra.UsageError, "give a tolerance or uniform, not both"),
    "depth past two levels": (lambda: ROBOT.mesh(16, depth=3), zembra.UsageError,
                              "depth must be 0 to 2 levels below the grid's cell, got 3"),
    "depth of a uniform mesh": (lambda: ROBOT.mesh(16, depth=1, uniform=True), zembra.UsageError,
                                "give a depth or uniform, not both"),
    "uniform as a number": (lambda: ROBOT.mesh(16, uniform=1), TypeError,
                            "uniform must be True or False"),
    "zero width": (lambda: ROBOT.render(0, 10), zembra.UsageError,
                   r"size 0x10 \(width x height\) must have each side in \[1, 32768\] pixels"),
    "width past a C int": (lambda: ROBOT.render(10**12, 10), ValueError, "width is out of range"),
    "slice at infinity": (lambda: ROBOT.slice("z", INF), zembra.UsageError, "plane.s coordinate must be finite"),
    "frames out of range": (lambda: zembra.animate("cr", frames=0), zembra.UsageError,
                            r"frames must be in \[1, 10000\]"),
    "progress of the wrong kind": (lambda: ROBOT.mesh(8, progress="yes"), TypeError,
                                   "progress must be None, True or a callable"),
}


@pytest.mark.parametrize("call, error, message", PYTHON.values(), ids=PYTHON.keys())
def test_bad_python_input_raises_a_clear_error(call, error, message):
    with pytest.raises(error, match=message):
        call()


# Flags of the command line that a Python message must never name.
FLAG_WORDS = ("--", " -p", "-o ", "zembra list", "zembra mesh")


MESSAGE_CASES = {
    **{name: (lambda out, call=case[0]: call()) for name, case in PYTHON.items()},
    **{name: case[0] for name, case in SHARED.items()},
    **{name: (lambda out, call=case[0]: call()) for name, case in WORDED.items()},
}


@pytest.mark.parametrize("call", MESSAGE_CASES.values(), ids=MESSAGE_CASES.keys())
def test_python_messages_name_no_command_line_flags(call, tmp_path):
    with pytest.raises((ValueError, TypeError)) as raised:
        call(str(tmp_path / "out"))
    message = str(raised.value)
    assert not any(word in message for word in FLAG_WORDS), message
