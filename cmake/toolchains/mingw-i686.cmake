# Cross build for 32-bit Windows with Debian's mingw-w64 i686 toolchain
# (g++-mingw-w64-i686). CMAKE_SYSTEM_PROCESSOR makes ExactArithmetic.cmake
# choose scalar SSE2 arithmetic. Programs built here run under Wine: the
# WINEPREFIX comes from the environment (scripts/test-cross.sh sets one under
# the build directory).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZEMBRA_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMBRA_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZEMBRA_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${ZEMBRA_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${ZEMBRA_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMBRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZEMBRA_WINE wine)
if(ZEMBRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRA_WINE})
endif()
