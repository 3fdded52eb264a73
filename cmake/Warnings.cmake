# The warnings the project's own code is held to: ZEMBRA_WARNINGS is added
# to each of its targets (never to a parent project's), and ZEMBRA_WERROR,
# which the test command sets, turns them into errors.
option(ZEMBRA_WERROR "Treat the project's warnings as errors" OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(ZEMBRA_WARNINGS -Wall -Wextra -Wshadow)
  if(ZEMBRA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis sees through the sanitizers' instrumentation badly
    # and reports the standard library's own members as maybe uninitialized.
    list(APPEND ZEMBRA_WARNINGS -Wno-maybe-uninitialized)
  endif()
  if(ZEMBRA_WERROR)
    list(APPEND ZEMBRA_WARNINGS -Werror)
  endif()
else()
  set(ZEMBRA_WARNINGS "")
endif()
