# Cross build for 64-bit Windows with Debian's mingw-w64 x86-64 toolchain
# (g++-mingw-w64-x86-64). x86-64 computes in SSE2 registers by default, so
# ExactArithmetic.cmake adds nothing for the processor. Programs built here
# run under 64-bit Wine (wine64, outside PATH in Debian's packages), in a
# prefix made 64-bit: the WINEPREFIX comes from the environment
# (scripts/test-cross.sh sets one under the build directory).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZEMBRA_MINGW_TRIPLE x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")

find_program(ZEMBRA_WINE64 wine64 PATHS /usr/lib/wine)
if(ZEMBRA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRA_WINE64})
endif()
