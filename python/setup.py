"""Builds the zembra package with CMake.

The compiled module zembra._core and the batch library it loads are built
from the repository's sources (one folder up) in build/python-wheel at the
repository's root, or in $ZEMBRA_PYTHON_BUILD_DIR; CMake assembles the
package there (python/CMakeLists.txt), and the wheel takes the module, the
batch library and the VDB writer module (where OpenVDB was found) from it.
Extra CMake options come from $ZEMBRA_CMAKE_ARGS; $CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs (default: every core).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(zembra VERSION (\d+\.\d+\.\d+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds zembra._core with CMake and copies it with the batch library and the VDB writer."""

    def build_extension(self, extension):
        build_dir = Path(os.environ.get("ZEMBRA_PYTHON_BUILD_DIR", ROOT / "build" / "python-wheel"))
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DZEMBRA_BUILD_PYTHON=ON",
            "-DZEMBRA_BUILD_TOOL=ON", "-DZEMBRA_BUILD_TESTS=OFF",
            "-DZEMBRA_BUILD_BENCHMARKS=OFF", "-DZEMBRA_BUILD_EXAMPLES=OFF",
            "-DZEMBRA_INSTALL=OFF",
        ]
        if not (build_dir / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("ZEMBRA_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "zembra_python", "--parallel", jobs],
            check=True,
        )
        package = build_dir / "python" / "zembra"
        module = Path(self.get_ext_fullpath(extension.name))
        module.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(package / module.name, module)
        for pattern in ("libzembra_batch.so*", "libzembra_vdb_writer.so"):
            for library in package.glob(pattern):
                shutil.copyfile(library, module.parent / library.name)


setup(
    version=project_version(),
    packages=["zembra"],
    package_data={"zembra": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("zembra._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
