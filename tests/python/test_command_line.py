"""The package brings the command: `python -m zembra` and the venv's
`zembra` script run the command's own code, with its output, files and
exit statuses."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest


def run_module(*arguments, cwd):
    return subprocess.run([sys.executable, "-m", "zembra", *map(str, arguments)], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


# (arguments, output file or None): runs whose output must be the command's.
RUNS = [
    (["list"], None),
    (["eval", "robot", "0", "0", "0.45"], None),
    (["mesh", "cr", "-p", "0.5", "--resolution", "24", "-o", "{out}.ply"], "{out}.ply"),
    (["render", "oct", "--size", "40x30", "-o", "{out}.png"], "{out}.png"),
    (["mesh", "cr", "-o", "{out}.stl"], None),  # a missing parameter: status 2
    (["frobnicate"], None),
]


@pytest.mark.parametrize("arguments, output", RUNS, ids=[" ".join(a[:2]) for a, _ in RUNS])
def test_python_m_zembra_is_the_command(arguments, output, run_command, tmp_path):
    native_out, module_out = str(tmp_path / "native"), str(tmp_path / "module")
    native = run_command(*[a.format(out=native_out) for a in arguments], cwd=tmp_path)
    module = run_module(*[a.format(out=module_out) for a in arguments], cwd=tmp_path)
    assert module.returncode == native.returncode

    def same(text):  # timings differ from run to run; the rest is the same
        return re.sub(r"\d+\.\d+ s\b", "T s", text.replace(module_out, native_out))

    assert same(module.stdout) == same(native.stdout)
    assert same(module.stderr) == same(native.stderr)
    if output:
        assert Path(output.format(out=module_out)).read_bytes() == Path(output.format(out=native_out)).read_bytes()


def test_the_console_script_runs_the_command(tmp_path):
    script = Path(sys.executable).parent / "zembra"
    if not script.exists():
        if "ZEMBRA_EXPECT_INSTALLED" in os.environ:
            pytest.fail(f"the installed package has no console script at {script}")
        pytest.skip("a build tree's package has no console script")
    shown = subprocess.run([str(script), "mesh", "robot", "--resolution", "16", "-o", "r.obj"],
                           cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert shown.returncode == 0, shown.stderr
    assert (tmp_path / "r.obj").read_text().startswith("# zembra\n")
