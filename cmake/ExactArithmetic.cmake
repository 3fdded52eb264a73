# Floating-point flags for every target of the project, on every compiler and
# platform: each sum, difference, product and square root rounded to double on
# its own. Never fast-math; no fused multiply-add; no x87 intermediates.
# -fno-math-errno only lets sqrt inline; it changes no value.
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" OR CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # -fno-fast-math first: it would turn math errno back on after -fno-math-errno.
  add_compile_options(-fno-fast-math -ffp-contract=off -fno-math-errno)
  # (Emscripten's toolchain file calls WebAssembly "x86" unless told otherwise.)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" AND NOT EMSCRIPTEN)
    # 32-bit x86: scalar SSE2 instead of the x87 unit, so no 80-bit temporaries.
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
elseif(MSVC)
  add_compile_options(/fp:precise /fp:contract-)
endif()
