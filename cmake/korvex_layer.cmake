# korvex_layer(<folder> [PORTABLE <source>...] [WINDOWS <source>...] [DEPENDS <layer>...]
#              [SYSTEM_LIBS <library>...])
#
# One static library per folder of src/, korvex_<folder>. PORTABLE sources are built for
# every target, WINDOWS sources only for Windows; a folder with nothing to build on the
# target (src/install on Linux) has no library there. DEPENDS names the lower layers it
# includes from; scripts/check-layers enforces that they are lower.
function(korvex_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PORTABLE;WINDOWS;DEPENDS;SYSTEM_LIBS")
  set(sources ${arg_PORTABLE})
  if(WIN32)
    list(APPEND sources ${arg_WINDOWS})
  endif()
  if(NOT sources)
    return()
  endif()
  set(name korvex_${folder})
  add_library(${name} STATIC ${sources})
  # Includes are written from src/ ("platform/files.hpp"), so that the folder, and with it
  # the layer, can be read off every include line.
  # Inside the build only: an installed kit gives its consumers the product's include path
  # (cmake/korvex_install.cmake).
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>")
  foreach(layer IN LISTS arg_DEPENDS)
    if(TARGET korvex_${layer})
      target_link_libraries(${name} PUBLIC korvex_${layer})
    endif()
  endforeach()
  if(WIN32)
    target_link_libraries(${name} PUBLIC ${arg_SYSTEM_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KORVEX_LAYER_LIBRARIES ${name})
endfunction()
