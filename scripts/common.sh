# Shared by the scripts: the project's root and the packages every build needs.
ZEMBRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZEMBRA_BUILD_PACKAGES=(g++ cmake ninja-build pkgconf binutils libgtest-dev libcli11-dev admesh libpng-dev libgif-dev zlib1g-dev libbenchmark-dev libcgal-dev
  libopenvdb-dev libboost-iostreams-dev)
# The Python package (python/, scripts/test-python.sh): Debian's python3, pybind11 and the
# libraries its tests, examples and optional parts use.
ZEMBRA_PYTHON_PACKAGES=(python3 python3-dev pybind11-dev python3-numpy python3-setuptools python3-wheel
  python3-pip python3-venv python3-pytest python3-hypothesis python3-dask python3-distributed
  python3-zarr python3-h5py python3-meshio python3-tqdm python3-matplotlib python3-vtk9 python3-xarray
  python3-nbclient python3-ipykernel)
zembra_jobs() { nproc 2>/dev/null || echo 2; }
# The fuzz preset: clang with libFuzzer and the sanitizer runtimes.
ZEMBRA_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
