"""The package held by the process's limits: under an address-space limit
(ulimit -v) and where no thread may start at all (a limit on threads), a
mesh, values and a grid come out as without them, on the threads there are;
the interpreter never ends. Each case runs in a process of its own, which
sets the limit after its imports and prints digests of what it made."""

import hashlib
import subprocess
import sys

import numpy as np
import pytest

import zembra

# The work, and the digests of its bytes.
WORK = """
import hashlib
import numpy as np
import zembra
robot = zembra.Field("robot")
points = np.random.default_rng(17).uniform(-1.2, 1.2, (50_000, 3))
def digests():
    return [
        hashlib.sha256(robot.mesh(64).encode("ply")).hexdigest(),
        hashlib.sha256(robot.values(points, threads=4).tobytes()).hexdigest(),
        hashlib.sha256(robot.grid(40, threads=4).tobytes(order="F")).hexdigest(),
    ]
"""

LIMITS = {
    # 256 MiB beside what the interpreter maps: a thread per CPU, each with
    # its stack and allocator arena (72 MiB), would not fit.
    "address space": """
import os, resource
mapped = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (mapped + (256 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
""",
    # No thread may start (root is not held to RLIMIT_NPROC, so it becomes
    # another user first).
    "no threads": """
import os, resource, sys
if os.getuid() == 0:
    try:
        os.setuid(65534)
    except OSError:
        print("skip"); sys.exit(0)
resource.setrlimit(resource.RLIMIT_NPROC, (1, resource.getrlimit(resource.RLIMIT_NPROC)[1]))
""",
}


def _expected_digests():
    robot = zembra.Field("robot")
    points = np.random.default_rng(17).uniform(-1.2, 1.2, (50_000, 3))
    return [
        hashlib.sha256(robot.mesh(64).encode("ply")).hexdigest(),
        hashlib.sha256(robot.values(points).tobytes()).hexdigest(),
        hashlib.sha256(robot.grid(40).tobytes(order="F")).hexdigest(),
    ]


@pytest.mark.parametrize("limit", list(LIMITS), ids=list(LIMITS))
def test_work_under_the_process_limits_gives_the_same_bytes(limit):
    script = WORK + LIMITS[limit] + "print(' '.join(digests()))\n"
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, f"status {run.returncode}\n{run.stderr}"
    if run.stdout.strip() == "skip":
        pytest.skip("root cannot become user 65534 here")
    assert run.stdout.split() == _expected_digests(), run.stderr
