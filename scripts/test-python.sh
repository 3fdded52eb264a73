#!/usr/bin/env bash
# The Python package zembra: builds the release tree (the zembra command and
# the library the tests compare with), installs the package as a user does,
# `pip install --no-build-isolation ./python`, into a virtual environment that
# sees Debian's packages (build/python-venv; the system's site-packages stay
# untouched), and runs the pytest suite against that installed package from a
# folder outside the source tree.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
trap 'echo "test-python: FAILED (line $LINENO: $BASH_COMMAND)" >&2' ERR
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}" "${ZEMBRA_PYTHON_PACKAGES[@]}"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(zembra_jobs)}

echo "== release tree (the command and the library the tests compare with)"
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$jobs"

echo "== pip install --no-build-isolation ./python (into build/python-venv)"
venv="$ZEMBRA_ROOT/build/python-venv"
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
# --no-index: every dependency must already be there, from Debian.
CMAKE_BUILD_PARALLEL_LEVEL=$jobs ZEMBRA_CMAKE_ARGS="-DZEMBRA_WERROR=ON" \
  "$venv/bin/python" -m pip install --no-build-isolation --no-index --quiet ./python

echo "== pytest tests/python (the installed package, from another folder)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
(cd "$scratch" && env -u PYTHONPATH ZEMBRA_BUILD_DIR="$ZEMBRA_ROOT/build/release" \
  ZEMBRA_EXPECT_INSTALLED=1 \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q "$ZEMBRA_ROOT/tests/python") || status=$?
if [ "$status" -eq 5 ]; then
  echo "test-python: pytest collected no tests" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "test-python: pytest failed (status $status)" >&2; exit "$status"; }
echo "test-python: the installed package passes"
