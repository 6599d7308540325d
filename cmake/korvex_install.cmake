# What `cmake --install` lays out: only what an application team needs.
#   bin/                 Korvex-Updater.exe, korvex-release.exe, korvex-app.dll
#   include/korvex/      the kit's public headers (cmake/korvex_kit_package.cmake)
#   lib/                 the kit's layer archives and the dialog's, libkorvex-app.dll.a,
#                        and for MSVC korvex-app.lib with the korvex-app.def it was made from
#   lib/cmake/Korvex/    the package: KorvexConfig.cmake, KorvexConfigVersion.cmake, the
#                        targets, korvex_add_version_resource and korvex_embed_updater
# No tests, benchmarks or fuzzers.
include(CMakePackageConfigHelpers)

set(KORVEX_INSTALL_BINDIR bin)
set(KORVEX_INSTALL_LIBDIR lib)
set(KORVEX_INSTALL_INCLUDEDIR include)
set(KORVEX_INSTALL_CMAKEDIR lib/cmake/Korvex)

# The layer libraries that the kit links, found through their links, so that a layer added
# below the kit is installed without a further line here.
function(korvex_kit_layers out)
  get_property(layers GLOBAL PROPERTY KORVEX_LAYER_LIBRARIES)
  set(pending korvex_app)
  set(found "")
  while(pending)
    list(POP_FRONT pending library)
    if(library IN_LIST found OR NOT library IN_LIST layers)
      continue()
    endif()
    list(APPEND found ${library})
    get_target_property(links ${library} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

korvex_kit_layers(korvex_kit_layer_libraries)
# The dialog's archive lies on the kit's, whose layers it links.
install(TARGETS ${korvex_kit_layer_libraries} korvex_kit korvex_dialog korvex_kit_dialog
        EXPORT KorvexTargets
        ARCHIVE DESTINATION ${KORVEX_INSTALL_LIBDIR})
install(TARGETS korvex-app EXPORT KorvexTargets
        RUNTIME DESTINATION ${KORVEX_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${KORVEX_INSTALL_LIBDIR})
install(TARGETS Korvex-Updater korvex-release EXPORT KorvexTargets
        RUNTIME DESTINATION ${KORVEX_INSTALL_BINDIR})
if(NOT MSVC)
  install(FILES "${CMAKE_BINARY_DIR}/korvex-app.lib" "${CMAKE_BINARY_DIR}/korvex-app.def"
          DESTINATION ${KORVEX_INSTALL_LIBDIR})
endif()
install(DIRECTORY "${KORVEX_PUBLIC_INCLUDE_DIR}/korvex" DESTINATION ${KORVEX_INSTALL_INCLUDEDIR})

install(EXPORT KorvexTargets NAMESPACE Korvex:: DESTINATION ${KORVEX_INSTALL_CMAKEDIR})
# Whether the package's archives are for the GNU or the MSVC ABI (cmake/KorvexConfig.cmake.in).
if(MSVC)
  set(KORVEX_PACKAGE_ABI msvc)
else()
  set(KORVEX_PACKAGE_ABI gnu)
endif()
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/KorvexConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/KorvexConfig.cmake"
  INSTALL_DESTINATION ${KORVEX_INSTALL_CMAKEDIR}
  PATH_VARS KORVEX_INSTALL_BINDIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/KorvexConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/KorvexConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/KorvexConfigVersion.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/korvex_add_version_resource.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/korvex_version_resource.rc.in"
              "${PROJECT_SOURCE_DIR}/cmake/korvex_embed_updater.cmake"
        DESTINATION ${KORVEX_INSTALL_CMAKEDIR})
install(FILES "${PROJECT_SOURCE_DIR}/cmake/windows.manifest.in" DESTINATION ${KORVEX_INSTALL_CMAKEDIR}
        RENAME korvex_version_resource.manifest.in)
