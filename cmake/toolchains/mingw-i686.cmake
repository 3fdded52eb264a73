# Cross build for 32-bit Windows with Debian's mingw-w64 i686 toolchain
# (g++-mingw-w64-i686). CMAKE_SYSTEM_PROCESSOR makes ExactArithmetic.cmake
# choose scalar SSE2 arithmetic. Programs built here run under Wine: the
# WINEPREFIX comes from the environment (scripts/test-cross.sh sets one under
# the build directory).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZEMBRA_MINGW_TRIPLE i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")

find_program(ZEMBRA_WINE wine)
if(ZEMBRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRA_WINE})
endif()
