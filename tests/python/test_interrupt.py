"""Long work from Python: progress reaches the caller's callback or a tqdm
bar, an exception from the callback stops the work, and Ctrl-C (SIGINT to a
process meshing, rendering, slicing, animating, sampling a grid or saving a
file at length) ends it with KeyboardInterrupt, no new file, and an old file
at the path untouched."""

import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import zembra

CHILD = textwrap.dedent(
    """
    import signal, sys, time
    import zembra

    signal.signal(signal.SIGINT, signal.default_int_handler)
    kind, path = sys.argv[1], sys.argv[2]
    started = []

    def progress(fraction):
        if not started:
            started.append(fraction)
            print("started", flush=True)

    try:
        if kind == "mesh":
            zembra.Field("oct").mesh(1024, threads=1, progress=progress).save(path)
        elif kind == "grid":
            zembra.Field("meta4", 0.5, 0.5).grid(500, threads=1, progress=progress)
        else:
            zembra.save_png(zembra.Field("oct").render(3000, 3000, threads=2, progress=progress), path)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
        sys.exit(3)
    print("finished", flush=True)
    """
)


@pytest.mark.parametrize("kind, name", [("mesh", "oct.stl"), ("render", "oct.png"), ("grid", "-")])
def test_ctrl_c_stops_long_work_promptly_and_leaves_no_file(kind, name, tmp_path):
    target = tmp_path / name
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, kind, str(target)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.3)  # well inside the work (tens of seconds of it)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        took = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 3, err
    assert out.strip() == "interrupted"
    assert took < 2.0, f"Ctrl-C took {took:.2f} s to stop the {kind}"
    assert list(tmp_path.iterdir()) == []


# Each long call in a process of its own, which sends itself SIGINT from the
# call's first progress report: so the signal comes while the call is
# surely at work, however loaded the machine. The call must end with
# KeyboardInterrupt; a save must leave the old file at its path as it was.
SELF_INTERRUPTED = textwrap.dedent(
    """
    import os, signal, sys
    import numpy as np
    import zembra

    signal.signal(signal.SIGINT, signal.default_int_handler)
    kind, path = sys.argv[1], sys.argv[2]

    def progress(fraction):
        if fraction < 1:
            os.kill(os.getpid(), signal.SIGINT)

    rng = np.random.default_rng(1)
    if kind.startswith("save_mesh"):
        vertices = 1_000_000  # an OBJ of about 110 MB
        mesh = zembra.Mesh(rng.random((vertices, 3)),
                           rng.integers(0, vertices, (2 * vertices, 3), dtype=np.uint32))
    elif kind == "save_png":
        picture = rng.integers(0, 256, (3000, 3000, 4), dtype=np.uint8)
    elif kind.startswith("save_animation"):
        frames = rng.integers(0, 256, (60, 400, 400, 4), dtype=np.uint8)
    try:
        if kind.startswith("save_mesh"):
            mesh.save(path, progress=progress)
        elif kind == "save_png":
            zembra.save_png(picture, path, progress=progress)
        elif kind.startswith("save_animation"):
            zembra.save_animation(frames, path, progress=progress)
        elif kind == "animate":
            zembra.animate("meta4", frames=200, width=400, height=400, progress=progress)
        elif kind == "slice":
            zembra.Field("robot").slice("z", 0, 4000, 4000, progress=progress)
        elif kind == "render":
            zembra.Field("nihon").render(2000, 2000, progress=progress)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
        sys.exit(3)
    print("finished", flush=True)
    """
)


@pytest.mark.parametrize(
    "kind, name",
    [("save_mesh_obj", "old.obj"), ("save_mesh_ply", "old.ply"), ("save_mesh_stl", "old.stl"),
     ("save_png", "old.png"), ("save_animation_gif", "old.gif"),
     ("save_animation_png", "old.png"), ("animate", None), ("slice", None), ("render", None)],
)
def test_ctrl_c_during_any_long_call_raises_and_keeps_the_old_file(kind, name, tmp_path):
    target = tmp_path / (name or "unused")
    if name:
        target.write_bytes(b"the old file")
    done = subprocess.run(
        [sys.executable, "-c", SELF_INTERRUPTED, kind, str(target)],
        capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 3 and done.stdout.strip() == "interrupted", done.stderr
    if name:
        assert target.read_bytes() == b"the old file"
        assert list(tmp_path.iterdir()) == [target]


def test_progress_rises_to_one(tmp_path):
    seen = []
    mesh = zembra.Field("robot").mesh(96, progress=seen.append)
    assert seen[-1] == 1.0 and seen == sorted(seen) and all(0 <= f <= 1 for f in seen)
    seen.clear()
    zembra.Field("robot").grid(16, progress=seen.append)
    assert seen[-1] == 1.0
    for save in (lambda: mesh.save(tmp_path / "robot.obj", progress=seen.append),
                 lambda: zembra.save_png(np.zeros((9, 9, 4), np.uint8), tmp_path / "a.png",
                                         progress=seen.append)):
        seen.clear()
        save()
        assert seen[-1] == 1.0 and seen == sorted(seen)


def test_an_exception_in_the_callback_stops_the_work():
    calls = []

    def fail(fraction):
        calls.append(fraction)
        if len(calls) == 2:
            raise RuntimeError("enough")

    start = time.monotonic()
    with pytest.raises(RuntimeError, match="enough"):
        zembra.Field("oct").mesh(1024, threads=1, progress=fail)
    assert len(calls) == 2 and calls[-1] < 1.0
    assert time.monotonic() - start < 5.0  # the whole mesh takes far longer


def test_progress_true_shows_a_bar_on_stderr(capsys):
    pytest.importorskip("tqdm")
    zembra.Field("rob_let").render(160, 120, progress=True)
    assert "render rob_let" in capsys.readouterr().err
