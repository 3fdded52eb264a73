# The x86-64 instruction sets the batch kernels are compiled for, and the
# compile options of each: its -m flag and nothing else, never -mfma, and
# -ffp-contract=off once more, so that no product is fused with a sum. The
# benchmark's square-root loops use the same options, so that they measure
# what the kernels run.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZEMBRA_X86_64 ON)
else()
  set(ZEMBRA_X86_64 OFF)
endif()
set(ZEMBRA_SSE2_OPTIONS "-msse2;-ffp-contract=off")
set(ZEMBRA_AVX2_OPTIONS "-mavx2;-mno-fma;-ffp-contract=off")
set(ZEMBRA_AVX512_OPTIONS "-mavx512f;-mno-fma;-ffp-contract=off")
# WebAssembly's 128-bit SIMD (two doubles per vector), for the batch kernel
# built into the WebAssembly module: only the standard instructions, never
# relaxed SIMD, whose fused multiply-add may or may not round in between.
set(ZEMBRA_WASM_SIMD128_OPTIONS "-msimd128;-ffp-contract=off")
