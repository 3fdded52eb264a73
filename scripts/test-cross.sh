#!/usr/bin/env bash
# Other platforms, same bits: the 32-bit and 64-bit Windows DLLs (mingw-w64),
# checked under Wine, and the ARM64 Linux library, checked under qemu-user. Each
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
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 \
  qemu-user g++-aarch64-linux-gnu

# A quiet, non-interactive Wine with a prefix of its own for each build (the
# tests set the same variables); the prefix is made once per build directory,
# and made again when an older one has the other architecture.
# usage: wine_prefix BUILD_DIR WINEARCH LOADER
wine_prefix() {
  export WINEPREFIX="$ZEMBRA_ROOT/$1/wineprefix" WINEARCH=$2
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -qx "#arch=$2" "$WINEPREFIX/system.reg"; then
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$3" wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
}

echo "== windows-i686"
cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 --parallel "$(zembra_jobs)"
wine_prefix build/windows-i686 win32 wine
ctest --preset windows-i686
wineserver -w  # leave no Wine server behind

echo "== windows-x86_64"
cmake --preset windows-x86_64 >/dev/null
cmake --build --preset windows-x86_64 --parallel "$(zembra_jobs)"
# Debian's 64-bit loader is outside PATH; only a prefix made 64-bit runs it.
wine_prefix build/windows-x86_64 win64 /usr/lib/wine/wine64
ctest --preset windows-x86_64
wineserver -w

echo "== linux-aarch64"
cmake --preset linux-aarch64 >/dev/null
cmake --build --preset linux-aarch64 --parallel "$(zembra_jobs)"
ctest --preset linux-aarch64
echo "test-cross: the Windows DLLs and the ARM64 library give the shared table's bits"
