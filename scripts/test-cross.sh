#!/usr/bin/env bash
# Other platforms, same bits: the 32-bit Windows DLL (mingw-w64), checked
# under Wine, and the ARM64 Linux library, checked under qemu-user. Each
# build replays the shared table through the library as a host loads it;
# the DLL's export table, its imports and its instructions are checked too.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
trap 'echo "test-cross: FAILED (line $LINENO: $BASH_COMMAND)" >&2' ERR

# Wine's 32-bit half is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-cross: the i386 architecture is needed for wine32; run as root" >&2
    exit 1
  fi
  dpkg --add-architecture i386
fi
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}" \
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 \
  qemu-user g++-aarch64-linux-gnu

echo "== windows-i686"
cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 --parallel "$(zembra_jobs)"
# A quiet, non-interactive Wine with a prefix of its own (the tests set the
# same variables); the prefix is made once per build directory.
export WINEPREFIX="$ZEMBRA_ROOT/build/windows-i686/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
ctest --preset windows-i686
wineserver -w  # leave no Wine server behind

echo "== linux-aarch64"
cmake --preset linux-aarch64 >/dev/null
cmake --build --preset linux-aarch64 --parallel "$(zembra_jobs)"
ctest --preset linux-aarch64
echo "test-cross: the Windows DLL and the ARM64 library give the shared table's bits"
