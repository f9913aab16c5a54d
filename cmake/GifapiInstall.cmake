include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS gifapi EXPORT gifapiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS gifconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT gifapiTargets NAMESPACE gifapi:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/gifapi)

configure_package_config_file(cmake/gifapiConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/gifapiConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/gifapi)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/gifapiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gifapiConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/gifapiConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/gifapi)

# gifapi.pc is written when installing, so that its prefix is the one
# installed to (cmake --install --prefix P), not the one configured.
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/gifapi.pc.in\" \"${CMAKE_CURRENT_BINARY_DIR}/install/gifapi.pc\" @ONLY)
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/install/gifapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(NOT WIN32)
  # gifconv finds the library it was installed with, wherever the prefix is.
  file(RELATIVE_PATH gifconv_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(gifconv PROPERTIES INSTALL_RPATH "$ORIGIN/${gifconv_to_lib}")
  install(FILES cli/share/gifconv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES cli/share/gifconv.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME gifconv)
endif()
