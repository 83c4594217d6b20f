# Install rules, all of them: the versioned shared library with its SONAME links, the
# header, a pkg-config file, a CMake package (find_package(Brel32) -> Brel32::brel32)
# with its version file, and, when the tool is built, the tool, its man page and its
# bash completion. Included from the top CMakeLists.txt when BREL32_INSTALL is on.
include(CMakePackageConfigHelpers)

set(BREL32_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brel32)

install(TARGETS brel32 EXPORT Brel32Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/brel32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT Brel32Targets NAMESPACE Brel32:: FILE Brel32Targets.cmake DESTINATION ${BREL32_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/Brel32Config.cmake.in
  ${PROJECT_BINARY_DIR}/Brel32Config.cmake INSTALL_DESTINATION ${BREL32_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/Brel32ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/Brel32Config.cmake ${PROJECT_BINARY_DIR}/Brel32ConfigVersion.cmake
  DESTINATION ${BREL32_CMAKE_DIR})

file(RELATIVE_PATH BREL32_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" BREL32_PC_TO_PREFIX "${BREL32_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/brel32.pc.in ${PROJECT_BINARY_DIR}/brel32.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/brel32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET brel32_cli)
  install(TARGETS brel32_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Completion of the options in bash, installed where bash-completion looks.
  install(FILES ${PROJECT_SOURCE_DIR}/cli/brel32.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME brel32)
  if(TARGET brel32_man)
    get_target_property(BREL32_MAN_PAGE brel32_man BREL32_PAGE)
    install(FILES ${BREL32_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()
