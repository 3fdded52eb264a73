# Install the header, the library, a CMake package (find_package(zembra) gives
# zembra::zembra, and zembra::batch and zembra::toolkit where built) with a
# version file, a pkg-config file, and the zembra command where it is built.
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
# its public headers (src/toolkit/CMakeLists.txt lists them) under
# include/zembra, its include directory: #include "toolkit/job/mesh_job.h".
if(TARGET zembra_toolkit)
  install(TARGETS zembra_toolkit EXPORT zembraTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  get_target_property(zembra_public_headers zembra_toolkit ZEMBRA_PUBLIC_HEADERS)
  foreach(header IN LISTS zembra_public_headers)
    get_filename_component(folder "${header}" DIRECTORY)
    install(FILES "${PROJECT_SOURCE_DIR}/src/${header}"
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zembra/${folder})
  endforeach()
endif()

# The zembra command, where it is built, and the VDB writer module, which
# `zembra vdb` loads from the library folder beside the command's.
if(TARGET zembra_cli)
  set_target_properties(zembra_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${ZEMBRA_LIBDIR_FROM_BINDIR}")
  install(TARGETS zembra_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET zembra_vdb_writer)
  install(TARGETS zembra_vdb_writer LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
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
