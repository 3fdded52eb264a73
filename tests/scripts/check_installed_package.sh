#!/usr/bin/env bash
# Installs the built tree into a scratch prefix, then builds and runs a tiny C
# consumer against it twice: through find_package(zembra) and through pkg-config;
# the batch and toolkit consumers through find_package; the installed command
# writes a VDB file.
set -euo pipefail
build_dir=$1 consumer_dir=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

# The installed headers are closed: each one's quoted includes are installed
# too (no public header reaches a private one of the source tree).
while IFS= read -r header; do
  while IFS= read -r included; do
    if [ ! -f "$prefix/include/zembra/$included" ] && [ ! -f "$prefix/include/$included" ]; then
      echo "FAIL: ${header#"$prefix/include/"} includes $included, which is not installed"
      exit 1
    fi
  done < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$header")
done < <(find "$prefix/include" -name '*.h')

cmake -S "$consumer_dir" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/zembra_consumer"
for optional in zembra_batch_consumer zembra_toolkit_consumer; do
  if [ -x "$work/cmake-build/$optional" ]; then
    "$work/cmake-build/$optional"
  fi
done

# The installed command, where the build has one, runs from the install
# alone and writes a level set through the VDB writer module installed
# beside it (unless the build has no OpenVDB, which it then says).
if [ -x "$build_dir/tools/zembra/zembra" ]; then
  "$prefix/bin/zembra" --version >/dev/null
  if ! "$prefix/bin/zembra" vdb robot --resolution 8 --band 1 -o "$work/robot.vdb" \
    >/dev/null 2>"$work/vdb.err"; then
    if ! grep -q "this build has no OpenVDB" "$work/vdb.err"; then
      echo "FAIL: the installed zembra vdb: $(cat "$work/vdb.err")"
      exit 1
    fi
  elif [ ! -s "$work/robot.vdb" ]; then
    echo "FAIL: the installed zembra vdb wrote no file"
    exit 1
  fi
fi

pc_dir=$(dirname "$(find "$prefix" -name zembra.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs zembra)
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir zembra)
# shellcheck disable=SC2086
cc -std=c11 -o "$work/pkg-config-consumer" "$consumer_dir/consumer.c" $flags
LD_LIBRARY_PATH="$libdir" "$work/pkg-config-consumer"
