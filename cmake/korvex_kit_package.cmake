# The kit as a consumer sees it, the same inside this build (add_subdirectory, FetchContent)
# and from an installed prefix (find_package(Korvex), cmake/korvex_install.cmake):
# - Korvex::kit, the static C++ kit: the layer libraries in order with the system libraries
#   they need, C++20, the static runtime of a mingw-w64 consumer, and the include path
#   include/, where <korvex/kit.hpp> is found and nothing else of this tree;
# - Korvex::dialog, the update dialog on the static kit, <korvex/dialog/update_dialog.hpp>
#   and <korvex/dialog/background_checks.hpp>: an archive of its own, so that an
#   application that links Korvex::kit alone gets nothing of it;
# - Korvex::kit_dll, korvex-app.dll with its import library and <korvex/korvex_app.h>;
# - Korvex::updater, Korvex-Updater.exe, which the application's installer ships beside it.
# Beside the DLL lie its module definition (.def), as the linker wrote it, and an MSVC
# import library made from it, so that an application built with MSVC can link the DLL.

set(KORVEX_PUBLIC_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")

# The kit's public headers: kit.hpp, korvex_app.h and the dialog's two, and every header of
# this tree that they include, in turn. Their includes are written from src/
# ("handover/hand_over.hpp"); the copies say <korvex/app/hand_over.hpp> instead, so that a
# consumer's include path names the product and none of the layer folders: a header of the
# kit's own folders is published in korvex/app/, whichever of them it lies in, one of a lower
# layer or of the dialog under its folder's name, and kit.hpp and korvex_app.h at the top.
# The list follows the includes, so that a header which the kit comes to include is
# published without further ado.
set(KORVEX_KIT_FOLDERS jobstate handover online app capi)

function(korvex_published_header_name header out)
  string(REGEX REPLACE "/.*" "" folder "${header}")
  get_filename_component(name "${header}" NAME)
  if(header STREQUAL "app/kit.hpp" OR header STREQUAL "capi/korvex_app.h")
    set(${out} "${name}" PARENT_SCOPE)
  elseif(folder IN_LIST KORVEX_KIT_FOLDERS)
    set(${out} "app/${name}" PARENT_SCOPE)
  else()
    set(${out} "${header}" PARENT_SCOPE)
  endif()
endfunction()

function(korvex_publish_kit_headers)
  set(pending app/kit.hpp capi/korvex_app.h
              dialog/update_dialog.hpp dialog/background_checks.hpp)
  set(published "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST published)
      continue()
    endif()
    list(APPEND published ${header})
    set(source "${PROJECT_SOURCE_DIR}/src/${header}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending "${included}")
    endforeach()
  endwhile()

  set(names "")
  foreach(header IN LISTS published)
    korvex_published_header_name("${header}" name)
    if(name IN_LIST names)
      message(FATAL_ERROR "Two public headers of the kit would both be korvex/${name}")
    endif()
    list(APPEND names "${name}")
  endforeach()

  foreach(header IN LISTS published)
    korvex_published_header_name("${header}" name)
    file(READ "${PROJECT_SOURCE_DIR}/src/${header}" text)
    foreach(included IN LISTS published)
      korvex_published_header_name("${included}" included_name)
      string(REPLACE "#include \"${included}\"" "#include <korvex/${included_name}>" text "${text}")
    endforeach()
    # Written only when it changed, so that a reconfigure rebuilds nothing that uses it.
    set(output "${KORVEX_PUBLIC_INCLUDE_DIR}/korvex/${name}")
    file(WRITE "${output}.new" "${text}")
    file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
    file(REMOVE "${output}.new")
  endforeach()
endfunction()

# For a project that builds the kit with it, as the package gives it.
include("${CMAKE_CURRENT_LIST_DIR}/korvex_add_version_resource.cmake")

if(WIN32)
  korvex_publish_kit_headers()
  # The key in a named resource, readable without running the file.
  korvex_publisher_key_resource(Korvex-Updater)
  korvex_publisher_key_resource(korvex-app)

  add_library(korvex_kit INTERFACE)
  target_link_libraries(korvex_kit INTERFACE korvex_app)
  target_compile_features(korvex_kit INTERFACE cxx_std_20)
  target_include_directories(korvex_kit INTERFACE "$<BUILD_INTERFACE:${KORVEX_PUBLIC_INCLUDE_DIR}>"
                                                  "$<INSTALL_INTERFACE:include>")
  # The C++ runtime, libgcc and winpthreads linked in, as the updater has them: the
  # application then needs no libstdc++-6.dll beside it.
  target_link_options(korvex_kit INTERFACE "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-static>")
  set_target_properties(korvex_kit PROPERTIES EXPORT_NAME kit)
  add_library(Korvex::kit ALIAS korvex_kit)

  add_library(korvex_kit_dialog INTERFACE)
  target_link_libraries(korvex_kit_dialog INTERFACE korvex_dialog korvex_kit)
  set_target_properties(korvex_kit_dialog PROPERTIES EXPORT_NAME dialog)
  add_library(Korvex::dialog ALIAS korvex_kit_dialog)

  target_include_directories(korvex-app INTERFACE "$<BUILD_INTERFACE:${KORVEX_PUBLIC_INCLUDE_DIR}>"
                                                  "$<INSTALL_INTERFACE:include>")
  # The import libraries lie beside the DLL rather than in src/app of the build.
  set_target_properties(korvex-app PROPERTIES EXPORT_NAME kit_dll
                                              ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  add_library(Korvex::kit_dll ALIAS korvex-app)

  set_target_properties(Korvex-Updater PROPERTIES EXPORT_NAME updater)
  add_executable(Korvex::updater ALIAS Korvex-Updater)
  set_target_properties(korvex-release PROPERTIES EXPORT_NAME release_tool)

  if(NOT MSVC)
    # The linker writes the DLL's exports as a module definition; dlltool makes the MSVC
    # import library from it, in the build folder and with a relative output name, so that
    # the library's member names and bytes do not depend on where the build is.
    find_program(KORVEX_DLLTOOL NAMES x86_64-w64-mingw32-dlltool llvm-dlltool-16 llvm-dlltool
                 REQUIRED)
    target_link_options(korvex-app PRIVATE "-Wl,--output-def,${CMAKE_BINARY_DIR}/korvex-app.def")
    get_filename_component(korvex_dlltool_name "${KORVEX_DLLTOOL}" NAME)
    if(korvex_dlltool_name MATCHES "^llvm-dlltool")
      set(korvex_dlltool_options -m i386:x86-64)
    else()
      set(korvex_dlltool_options --deterministic-libraries)
    endif()
    add_custom_command(
      OUTPUT "${CMAKE_BINARY_DIR}/korvex-app.lib"
      COMMAND "${KORVEX_DLLTOOL}" ${korvex_dlltool_options} -d korvex-app.def -D korvex-app.dll
              -l korvex-app.lib
      DEPENDS korvex-app
      WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
      COMMENT "MSVC import library korvex-app.lib from korvex-app.def"
      VERBATIM)
    add_custom_target(korvex-app-msvc-import-library ALL DEPENDS "${CMAKE_BINARY_DIR}/korvex-app.lib")
  endif()

  if(NOT PROJECT_IS_TOP_LEVEL)
    # For the installer of a project that builds the kit with it, through add_subdirectory or
    # FetchContent (whose function scope would swallow a plain variable): a generator
    # expression, which install() and custom commands take.
    set(KORVEX_UPDATER_EXE "$<TARGET_FILE:Korvex-Updater>" CACHE INTERNAL "Korvex-Updater.exe")
  endif()
endif()
