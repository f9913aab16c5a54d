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

configure_file(cmake/gifapi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/gifapi.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gifapi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
