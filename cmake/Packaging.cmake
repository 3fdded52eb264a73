# Install the header, the library, a CMake package (find_package(zembra) gives
# zembra::zembra, and zembra::batch and zembra::toolkit where built) with a
# version file, and a pkg-config file.
include(CMakePackageConfigHelpers)

set(ZEMBRA_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/zembra")

install(TARGETS zembra EXPORT zembraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The batch library, where it is built: zembra::batch in the same package.
if(TARGET zembra_batch)
  install(TARGETS zembra_batch EXPORT zembraTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${PROJECT_SOURCE_DIR}/include/zembra/batch.h"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zembra)
endif()

# The toolkit, where it is built: zembra::toolkit, a static library, with
# its headers and the numeric types they use, under include/zembra (which is
# its include directory: #include "toolkit/mesh/mesher.h").
if(TARGET zembra_toolkit)
  install(TARGETS zembra_toolkit EXPORT zembraTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/src/toolkit"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zembra FILES_MATCHING PATTERN "*.h")
  install(FILES "${PROJECT_SOURCE_DIR}/src/numeric/interval.h" "${PROJECT_SOURCE_DIR}/src/numeric/dual.h"
    "${PROJECT_SOURCE_DIR}/src/numeric/interval_dual.h"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zembra/numeric)
  install(FILES "${PROJECT_SOURCE_DIR}/src/primitives/r_functions.h" "${PROJECT_SOURCE_DIR}/src/primitives/torus.h"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zembra/primitives)
  install(FILES "${PROJECT_SOURCE_DIR}/src/boundary/export_table.h"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zembra/boundary)
endif()

install(EXPORT zembraTargets NAMESPACE zembra:: DESTINATION ${ZEMBRA_CMAKE_DIR})

if(TARGET zembra_toolkit)
  set(ZEMBRA_PACKAGE_HAS_TOOLKIT TRUE)
else()
  set(ZEMBRA_PACKAGE_HAS_TOOLKIT FALSE)
endif()
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/zembraConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/zembraConfig.cmake"
  INSTALL_DESTINATION ${ZEMBRA_CMAKE_DIR})
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/zembraConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/zembraConfig.cmake"
  "${PROJECT_BINARY_DIR}/zembraConfigVersion.cmake"
  DESTINATION ${ZEMBRA_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so that an install
# with `cmake --install --prefix` anywhere stays usable.
file(RELATIVE_PATH ZEMBRA_PC_TO_PREFIX
  "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ZEMBRA_PC_TO_PREFIX "${ZEMBRA_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/zembra.pc.in"
  "${PROJECT_BINARY_DIR}/zembra.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/zembra.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
